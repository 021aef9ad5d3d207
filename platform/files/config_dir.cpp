/*
 * Works out a folder path from the environment and the account database, without touching the
 * folder itself.
 */
#include "platform/files/config_dir.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace quillet::files {

namespace fs = std::filesystem;

namespace {

fs::path homeDir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir)
        return account->pw_dir;
    return "/";
}

} // namespace

fs::path userConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path();
    // An empty path is not absolute either, so unset, empty and relative values all end up here.
    if (!base.is_absolute())
        base = homeDir() / ".config";
    return (base / "quillet").lexically_normal();
}

} // namespace quillet::files
