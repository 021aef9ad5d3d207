/*
 * Points XDG_CONFIG_HOME at a new temporary directory and puts the old value back on destruction;
 * the variable belongs to the whole process, so overlapping instances must end in reverse order.
 */
#include "tests/support/config_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace quillet::test {

ConfigDir::ConfigDir() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        m_previous = old;
    }
    // mkdtemp writes the chosen name over the X's, so it needs a string it can change.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary configuration directory");
    }
    m_path = pattern;
    ::setenv("XDG_CONFIG_HOME", m_path.c_str(), 1);
}

ConfigDir::~ConfigDir() {
    if (m_previous) {
        ::setenv("XDG_CONFIG_HOME", m_previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace quillet::test
