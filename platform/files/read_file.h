#pragma once

// Reading a whole file that someone named, without ever waiting on a
// writer: a FIFO with nobody at its other end would hold a plain open() for
// ever, and a device may never end. So the file is opened without blocking
// and anything but a regular file is refused with a reason.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace quillet::files {

class ReadError : public std::runtime_error {
public:
    enum class Kind { Missing, Folder, NotRegular, System };
    ReadError(Kind kind, std::filesystem::path path, std::string reason);
    Kind kind() const { return m_kind; }
    const std::filesystem::path& path() const { return m_path; }
    // In words, for the caller's own sentence: "it is a folder, not a file",
    // "Permission denied".
    const std::string& reason() const { return m_reason; }

private:
    Kind m_kind;
    std::filesystem::path m_path;
    std::string m_reason;
};

// The file's bytes. `admitSize`, when given, hears the size before anything
// is read, and may throw to refuse it.
std::string readRegularFile(const std::filesystem::path& path,
                            const std::function<void(std::uint64_t size)>& admitSize = {});

} // namespace quillet::files
