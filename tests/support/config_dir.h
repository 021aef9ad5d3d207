#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path layoutFile() const { return m_path / "quillet" / "commandbars.ini"; }
    std::filesystem::path registryFile() const { return m_path / "quillet" / "hkcu.reg"; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previous;
};

} // namespace quillet::test
