// The window is tested under the host's own application object, which
// reports the person's input events as the executable's does.

#include "tests/support/qt_test_main.h"

#include "sheet/window/input_steps.h"

namespace quillet::test {

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
    return sheet::makeHostApplication(argc, argv);
}

} // namespace quillet::test
