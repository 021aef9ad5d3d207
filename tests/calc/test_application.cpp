// The tests that drive the add-in over Calc run under the host's own
// application object (it reports the person's input events, which the
// adapter's undo contexts follow), with the add-in registered in the run's
// configuration directory and one office for the whole run.

#include "tests/support/qt_test_main.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "hosting/input_dispatch.h"
#include "tests/calc/office_fixture.h"
#include "tests/support/process.h"

namespace quillet::test {

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
    auto app = std::make_unique<hosting::HostApplication>(argc, argv);
    const auto reg = runProcess(QUILLET_REGSVR_PATH, {QUILLET_MODULE_PATH}, "");
    if (reg.exitCode != 0) {
        std::fprintf(stderr, "registering the add-in failed: %s\n", reg.err.c_str());
        return nullptr;
    }
    testing::AddGlobalTestEnvironment(new calc::test::SharedOffice);
    return app;
}

} // namespace quillet::test
