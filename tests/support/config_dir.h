#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace quillet::test {

// A private configuration directory for one test: XDG_CONFIG_HOME points at
// a fresh temporary directory while it lives, so the registry, the settings
// and the command-bar layout never touch the developer's own; afterwards
// the variable is as it was (set or unset) and the directory is gone.
class ConfigDir {
public:
    ConfigDir();
    ~ConfigDir();
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path layoutFile() const { return path() / "quillet" / "commandbars.ini"; }
    std::filesystem::path registryFile() const { return path() / "quillet" / "hkcu.reg"; }

private:
    TempDir m_dir;
    std::optional<std::string> m_previous;
};

} // namespace quillet::test
