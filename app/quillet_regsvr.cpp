// quillet-regsvr: registers an in-process server module for the current
// user by calling its own DllRegisterServer (or DllUnregisterServer).

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "hosting/version.h"
#include "platform/com/hresult.h"
#include "platform/registry/registry.h"

namespace {

using quillet::com::HRESULT;

// Windows' own codes for the failures that happen before the entry point
// runs, so every failure reads as an HRESULT.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT kModuleNotLoaded = static_cast<HRESULT>(0x8007007Eu);
constexpr HRESULT kEntryPointMissing = static_cast<HRESULT>(0x8007007Fu);
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFFu);

constexpr int kExitUsage = 2;
constexpr int kExitLoad = 3;
constexpr int kExitEntryPoint = 4;
constexpr int kExitFailed = 5;

constexpr char kUsage[] =
    "Usage: quillet-regsvr [-u] MODULE\n"
    "Registers the in-process server MODULE for the current user by calling its\n"
    "DllRegisterServer entry point; with -u calls DllUnregisterServer instead.\n"
    "MODULE may be relative; it is resolved to an absolute path first.\n"
    "\n"
    "  -u, --unregister   unregister instead of register\n"
    "  -h, --help         show this help\n"
    "      --version      show the version\n"
    "\n"
    "Exit status: 0 on success, 2 for a usage error, 3 when the module cannot be\n"
    "loaded, 4 when it lacks the entry point, 5 when the entry point fails.\n";

std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

int fail(int status, HRESULT hr, const std::string& reason) {
    std::cerr << "quillet-regsvr: error " << hex(hr) << ": " << reason << '\n';
    return status;
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::string module;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsDone && (arg == "-h" || arg == "--help")) {
            std::cout << kUsage;
            return 0;
        }
        if (!optionsDone && arg == "--version") {
            std::cout << "quillet-regsvr " << quillet::hosting::kVersion << '\n';
            return 0;
        }
        if (!optionsDone && (arg == "-u" || arg == "--unregister")) {
            unregister = true;
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.size() > 1 && arg.front() == '-') {
            std::cerr << "quillet-regsvr: unknown option " << arg << "\n" << kUsage;
            return kExitUsage;
        } else if (module.empty()) {
            module = arg;
        } else {
            std::cerr << "quillet-regsvr: only one MODULE, please\n" << kUsage;
            return kExitUsage;
        }
    }
    if (module.empty()) {
        std::cerr << "quillet-regsvr: no MODULE given\n" << kUsage;
        return kExitUsage;
    }

    // An absolute path, so dlopen never goes searching the library path for
    // a bare name.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(module, error).lexically_normal();
    if (error)
        return fail(kExitLoad, kFileNotFound, module + ": " + error.message());
    if (!std::filesystem::is_regular_file(path, error))
        return fail(kExitLoad, kFileNotFound, path.string() + ": no such file");

    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(kExitLoad, kModuleNotLoaded,
                    "cannot load " + path.string() + ": " + (why ? why : "unknown reason"));
    }

    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    using EntryPoint = HRESULT (*)();
    const auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, entryName));
    if (!entry) {
        dlclose(handle);
        return fail(kExitEntryPoint, kEntryPointMissing,
                    path.string() + " has no entry point " + entryName);
    }

    // The entry point returns only a code; the registry tells us why.
    std::vector<std::string> registryFailures;
    quillet::registry::setFailureListener([&](const quillet::registry::RegistryError& e) {
        std::string why = e.explanation().toLocal8Bit().toStdString();
        if (std::find(registryFailures.begin(), registryFailures.end(), why) ==
            registryFailures.end())
            registryFailures.push_back(std::move(why));
    });
    HRESULT hr = quillet::com::E_FAIL;
    try {
        hr = entry();
    } catch (...) {
        // A module that lets an exception out has failed all the same.
        hr = kUnexpected;
    }
    // Left loaded: the module may have handed Qt or the registry something
    // that outlives the call, and the process ends in a moment anyway.
    if (quillet::com::FAILED(hr)) {
        fail(kExitFailed, hr, std::string(entryName) + " in " + path.string() + " failed");
        for (const std::string& why : registryFailures)
            std::cerr << "quillet-regsvr: " << why << '\n';
        return kExitFailed;
    }
    std::cout << (unregister ? "Unregistered " : "Registered ") << path.string() << " ("
              << entryName << " returned " << hex(hr) << ")\n";
    return 0;
}
