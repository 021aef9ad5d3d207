#pragma once

#include <filesystem>

namespace quillet::files {

// The folder of Quillet's per-user files: `$XDG_CONFIG_HOME/quillet`, or
// `~/.config/quillet` when that variable is unset, empty or not an absolute
// path (relative values are to be ignored, the base-directory convention
// says). Home is `$HOME`, else the account's home directory. Not created.
std::filesystem::path userConfigDir();

} // namespace quillet::files
