#pragma once

// Replacing a file so that whoever reads it, and whatever happens while it
// is written (a full disk, a crash, a cut power), finds either the old
// content or the whole new one. Standard library and POSIX only, so both
// the registry and the spreadsheet files use it.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace quillet::files {

// What went wrong, for the caller to put in its own words: `reason` is the
// system's ("No space left on device").
class WriteError : public std::runtime_error {
public:
    WriteError(std::filesystem::path path, std::string reason);
    const std::filesystem::path& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::filesystem::path m_path;
    std::string m_reason;
};

// Writes `bytes` to a temporary file beside `path` (same folder, so the same
// file system), syncs it, renames it over `path` and syncs the folder, so the
// rename itself is on disk. Every write, sync and close is checked: a short
// or refused write never becomes a rename, and the temporary file is removed
// on every failure. Where the file system allows, the temporary file has no
// name until it is complete, so not even a killed process leaves it behind. An existing file keeps its permission bits; a new one
// gets `newFileMode` (default: 0666 less the umask). A symbolic link stays a
// link: the file it names is replaced, or created when there is none yet.
// A file that is read-only is refused. The folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<mode_t> newFileMode = std::nullopt);

} // namespace quillet::files
