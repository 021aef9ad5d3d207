// The menu tests need no widgets: a plain core application object for the
// Qt thread's event loop, and one office for the whole run.

#include "tests/support/qt_test_main.h"

#include <gtest/gtest.h>

#include "tests/calc/office_fixture.h"

namespace quillet::test {

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    testing::AddGlobalTestEnvironment(new calc::test::SharedOffice);
    return app;
}

} // namespace quillet::test
