#pragma once

// The one main of the test programs that need a Qt application object for
// the whole run (tests/support/qt_test_main.cpp). Each library that builds it with
// that main defines which application object the run gets, and prepares
// whatever else the run needs before the first test.

#include <memory>

#include <QCoreApplication>

namespace quillet::test {

// Null when the run cannot start; it has said why.
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv);

} // namespace quillet::test
