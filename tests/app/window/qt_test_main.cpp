// The window tests need one QApplication for the whole run, made before any
// test, on the offscreen platform and with a configuration directory of
// their own.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/window/input_steps.h"

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillet-window-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int status = 0;
    {
        // The host's own application object, which reports the person's
        // input events as the executable's does.
        const auto app = quillet::app::makeHostApplication(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return status;
}
