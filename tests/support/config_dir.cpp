#include "tests/support/config_dir.h"

#include <cstdlib>

namespace quillet::test {

ConfigDir::ConfigDir() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        m_previous = old;
    }
    ::setenv("XDG_CONFIG_HOME", path().c_str(), 1);
}

ConfigDir::~ConfigDir() {
    if (m_previous) {
        ::setenv("XDG_CONFIG_HOME", m_previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace quillet::test
