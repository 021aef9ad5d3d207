#include "tests/support/config_dir.h"
#include "tests/support/file_touches.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <QLockFile>
#include <QString>

#include <unistd.h>

#include <optional>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillet::test::ProcessResult;
using quillet::test::runProcess;

// Each test registers into its own configuration directory.
class RegsvrTest : public ::testing::Test {
protected:
    void SetUp() override { m_config.emplace(); }
    void TearDown() override { m_config.reset(); }

    ProcessResult run(const std::vector<std::string>& args) {
        return runProcess(QUILLET_REGSVR_PATH, args, "");
    }
    fs::path registryFile() const { return m_config->registryFile(); }
    std::string registryText() const {
        std::ifstream in(registryFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::optional<quillet::test::ConfigDir> m_config;
};

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string inError;
};

class RegsvrRefusalTest : public RegsvrTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RegsvrRefusalTest, FailsWithItsCodeAndReason) {
    const Refusal& r = GetParam();
    const ProcessResult result = run(r.args);
    EXPECT_EQ(result.exitCode, r.exitCode) << result.err;
    EXPECT_NE(result.err.find(r.inError), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(registryFile()));
}

const Refusal kRefusals[] = {
    {"NoModule", {}, 2, "no MODULE given"},
    {"UnknownOption", {"--frobnicate", "x.so"}, 2, "unknown option --frobnicate"},
    {"TwoModules", {"a.so", "b.so"}, 2, "only one MODULE"},
    {"MissingFile",
     {"/nonexistent/libnothing.so"},
     3,
     "error 0x80070002: /nonexistent/libnothing.so: no such file"},
    {"NotALibrary", {QUILLET_NOT_A_LIBRARY}, 3, "error 0x8007007E: cannot load"},
    {"NoEntryPoint",
     {QUILLET_PLAIN_LIBRARY},
     4,
     "error 0x8007007F: " QUILLET_PLAIN_LIBRARY " has no entry point DllRegisterServer"},
    {"NoUnregisterEntryPoint",
     {"-u", QUILLET_PLAIN_LIBRARY},
     4,
     "has no entry point DllUnregisterServer"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegsvrRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegsvrTest, HelpSaysHowToUseIt) {
    const ProcessResult result = run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Usage: quillet-regsvr [-u] MODULE\n", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(RegsvrTest, VersionIsTheProjectsOwn) {
    const ProcessResult result = run({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "quillet-regsvr " QUILLET_PROJECT_VERSION "\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(RegsvrTest, RegistersARelativePathAsAbsoluteAndUnregistersAgain) {
    const fs::path module = fs::canonical(QUILLET_MODULE_PATH);
    const fs::path relative = fs::relative(module, fs::current_path());
    ASSERT_TRUE(relative.is_relative());

    const ProcessResult reg = run({relative.string()});
    ASSERT_EQ(reg.exitCode, 0) << reg.err;
    EXPECT_EQ(reg.out,
              "Registered " + module.string() + " (DllRegisterServer returned 0x00000000)\n");
    const std::string text = registryText();
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Excel\\Addins\\"
                        "Quillsheet.Connect]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("@=\"" + module.string() + "\""), std::string::npos) << text;

    const ProcessResult unreg = run({"-u", module.string()});
    ASSERT_EQ(unreg.exitCode, 0) << unreg.err;
    EXPECT_EQ(unreg.out,
              "Unregistered " + module.string() + " (DllUnregisterServer returned 0x00000000)\n");
    EXPECT_EQ(registryText().find("HKEY_CURRENT_USER"), std::string::npos) << registryText();
}

TEST_F(RegsvrTest, AFailingEntryPointIsReportedWithItsHresult) {
    fs::create_directories(registryFile().parent_path());
    std::ofstream(registryFile()) << "not a registry file\n";
    const ProcessResult result = run({QUILLET_MODULE_PATH});
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.err.find("error 0x80040201: DllRegisterServer in "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("\nquillet-regsvr: " + registryFile().string() +
                              ":1: expected \"Windows Registry Editor Version 5.00\" as the "
                              "first line; the file was left as it is\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(registryText(), "not a registry file\n");
}

// The entry point returns only a code; the registry's own reason follows it.
TEST_F(RegsvrTest, ARegistryThatCannotBeWrittenIsReportedWithItsReason) {
    const fs::path plainFile = registryFile().parent_path().parent_path() / "not-a-folder";
    std::ofstream(plainFile) << "x";
    ::setenv("XDG_CONFIG_HOME", plainFile.c_str(), 1);
    const ProcessResult result = run({QUILLET_MODULE_PATH});
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.err.find("error 0x80040201: DllRegisterServer in "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("\nquillet-regsvr: " + (plainFile / "quillet/hkcu.reg").string() +
                              ": cannot create the directory " + (plainFile / "quillet").string() +
                              ": Not a directory\n"),
              std::string::npos)
        << result.err;
}

// A live process holding the registry's lock past the wait is named.
TEST_F(RegsvrTest, ALockHeldTooLongNamesItsHolder) {
    fs::create_directories(registryFile().parent_path());
    QLockFile lock(QString::fromStdString(registryFile().string() + ".lock"));
    ASSERT_TRUE(lock.tryLock(0));
    const ProcessResult result = run({QUILLET_MODULE_PATH});
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.err.find("\nquillet-regsvr: " + registryFile().string() +
                              ": the registry is locked by "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(" (process " + std::to_string(::getpid()) + " on "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("which did not let it go within 10 seconds\n"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(registryFile()));
}

// However large the registry, a registration reads it once and replaces it
// once, and so does unregistering.
TEST_F(RegsvrTest, ARegistrationReadsAndWritesTheFileOnce) {
    fs::create_directories(registryFile().parent_path());
    {
        std::ofstream filler(registryFile());
        filler << "Windows Registry Editor Version 5.00\n";
        for (int k = 0; k < 2000; ++k)
            filler << "\n[HKEY_CURRENT_USER\\Software\\Filler\\Key" << k << "]\n\"N\"=\"v\"\n";
    }
    quillet::test::FileTouches touches(registryFile().parent_path(), "hkcu.reg");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{QUILLET_MODULE_PATH},
          std::vector<std::string>{"-u", QUILLET_MODULE_PATH}}) {
        const ProcessResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto counts = touches.take();
        EXPECT_EQ(counts.opens, 1) << args.front();
        EXPECT_EQ(counts.replacements, 1) << args.front();
    }
}

} // namespace
