// The application object is made before any test and lives for the whole
// run, on the offscreen platform unless told otherwise, with a configuration
// directory of the run's own (a test's own ConfigDir nests inside it).

#include "tests/support/qt_test_main.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/config_dir.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const quillet::test::ConfigDir config;
    const auto app = quillet::test::makeTestApplication(argc, argv);
    if (!app)
        return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
