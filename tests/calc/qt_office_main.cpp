// The tests that drive the add-in over Calc need the host's own application
// object before any test (it reports the person's input events, which the
// adapter's undo contexts follow), a configuration directory of their own
// with the add-in registered in it, and one office for the whole run.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "loader/input_dispatch.h"
#include "tests/calc/office_fixture.h"
#include "tests/support/process.h"

int main(int argc, char** argv) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "quillet-calc-test-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return 1;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int status = 1;
    {
        quillet::loader::HostApplication app(argc, argv);
        const auto reg = quillet::test::runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
        if (reg.exitCode != 0) {
            std::fprintf(stderr, "registering the add-in failed: %s\n", reg.err.c_str());
        } else {
            testing::InitGoogleTest(&argc, argv);
            testing::AddGlobalTestEnvironment(new quillet::calc::test::SharedOffice);
            status = RUN_ALL_TESTS();
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return status;
}
