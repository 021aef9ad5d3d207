// The toolkit and the add-in are tested under a plain application object.

#include "tests/support/qt_test_main.h"

#include <QApplication>

namespace quillet::test {

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace quillet::test
