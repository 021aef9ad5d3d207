// quillet-calc: the add-in on LibreOffice Calc, in the person's own Calc
// (calc/calc_live.h) or in batch mode (--convert); --office PATH picks the
// LibreOffice installation.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calc/calc_batch.h"
#include "calc/calc_live.h"
#include "calc/office.h"
#include "hosting/batch.h"

namespace {

int usageError(const std::string& message) {
    std::fprintf(stderr, "quillet-calc: %s\nTry 'quillet-calc --help' for more information.\n",
                 message.c_str());
    return quillet::hosting::kBatchUsage;
}

// The UNO libraries must be the chosen office's own, and the dynamic loader
// reads its path once: so the program starts again with that office's
// program folder first on it. Returns only when nothing needs doing or the
// new start failed.
void useOffice(const std::filesystem::path& programFolder, char** argv) {
    const std::string folder = programFolder.string();
    const char* current = std::getenv("LD_LIBRARY_PATH");
    const std::string path = current ? current : "";
    ::setenv("QUILLET_OFFICE", folder.c_str(), 1);
    if (path == folder || path.starts_with(folder + ":"))
        return;
    const std::string next = path.empty() ? folder : folder + ":" + path;
    ::setenv("LD_LIBRARY_PATH", next.c_str(), 1);
    ::execv("/proc/self/exe", argv);
}

} // namespace

int main(int argc, char** argv) {
    // --office PATH (or --office=PATH) is ours; the rest is the batch mode's.
    std::vector<char*> rest{argv[0]};
    std::string office;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            rest.insert(rest.end(), argv + i, argv + argc);
            break;
        }
        if (std::strcmp(argv[i], "--office") == 0) {
            if (i + 1 >= argc)
                return usageError("option '--office' needs a value");
            office = argv[++i];
        } else if (std::strncmp(argv[i], "--office=", 9) == 0) {
            office = argv[i] + 9;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (office.empty())
        if (const char* chosen = std::getenv("QUILLET_OFFICE"); chosen && *chosen)
            office = chosen;
    if (!office.empty()) {
        try {
            rest.push_back(nullptr);
            useOffice(quillet::calc::programFolderOf(office), rest.data());
            rest.pop_back();
        } catch (const quillet::calc::OfficeError& e) {
            std::fprintf(stderr, "quillet-calc: %s\n", e.what());
            return quillet::hosting::kBatchUsage;
        }
    }
    int count = int(rest.size());
    rest.push_back(nullptr);
    if (quillet::hosting::isBatchCommand(count, rest.data()))
        return quillet::calc::runCalcBatch(count, rest.data());
    const int status = quillet::calc::runCalcLive(count, rest.data());
    if (status < 0) {
        std::fputs(quillet::calc::calcLiveUsage().c_str(), stdout);
        std::fputs(quillet::calc::calcUsage().c_str(), stdout);
        return 0;
    }
    return status;
}
