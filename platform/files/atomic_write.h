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
// name until it is complete, so not even a killed process leaves it behind. An existing file keeps
// its permission bits; a new one gets `newFileMode` (default: 0666 less the umask). A symbolic link
// stays a link: the file it names is replaced, or created when there is none yet. A file that is
// read-only is refused. The folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<mode_t> newFileMode = std::nullopt);

// The same replacement for a file that someone else writes through its name
// (another process given a path or a URL): the constructor follows the links
// of `path`, refuses a read-only file and makes an empty temporary file
// beside the file it replaces; once that is written in full, commit() syncs
// it, gives it the mode writeFileAtomically would, renames it onto the
// file and syncs the folder. Until then, and after a failed commit, the
// destructor removes the temporary file.
class FileReplacement {
public:
    explicit FileReplacement(std::filesystem::path path,
                             std::optional<mode_t> newFileMode = std::nullopt);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Where the writer writes: a free name in the replaced file's folder.
    const std::filesystem::path& temporaryPath() const { return m_temporary; }
    void commit();

private:
    std::filesystem::path m_path;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::optional<mode_t> m_newFileMode;
    bool m_committed = false;
};

} // namespace quillet::files
