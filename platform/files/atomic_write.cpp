#include "platform/files/atomic_write.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::files {

namespace fs = std::filesystem;

namespace {

std::string systemError(int error) {
    return std::strerror(error);
}

// The file a write replaces: a link's target, followed to the end, so the
// link itself survives. A link to nothing yet names the file to create, as
// a shell's redirection takes it.
fs::path replacedFile(const fs::path& path) {
    constexpr int maxLinks = 40; // the kernel's own limit
    fs::path target = path;
    std::error_code ec;
    for (int links = 0; fs::is_symlink(target, ec); ++links) {
        if (links == maxLinks)
            throw WriteError(path, systemError(ELOOP));
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            throw WriteError(path, "the link cannot be followed (" + ec.message() + ")");
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// A renamed file replaces one its owner may not write to: refuse, as an
// editor does, rather than let the folder's permission decide. (Checked on
// the mode as well, since for root every file passes access().)
void refuseReadOnly(const fs::path& path, const fs::path& target) {
    struct stat existing;
    if (::stat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return;
    if ((existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
        throw WriteError(path, "the file is read-only");
}

mode_t modeFor(const fs::path& path, std::optional<mode_t> newFileMode) {
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    if (newFileMode)
        return *newFileMode;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// 0, or the error that stopped the write.
int writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += std::size_t(n);
    }
    return 0;
}

// Gives the unnamed file `fd` a free name beside `target`, in `name`;
// returns 0 or the error.
int nameTemporary(int fd, const fs::path& target, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = target.string() + '.';
        for (int i = 0; i < 6; ++i)
            candidate += digits[random() % 36];
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

void syncFolder(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // the rename is done; a folder we cannot open cannot be synced
    ::fsync(fd);
    ::close(fd);
}

// Makes the complete temporary file `fd` the file `target`: its mode, its
// content on disk, then (for an unnamed one) a name and the rename, so that
// a crash at any point leaves the old file or the whole new one. Closes
// `fd`; removes the temporary file on failure.
void commitTemporary(int fd, std::string temp, const fs::path& path, const fs::path& target,
                     mode_t mode) {
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0 && temp.empty())
        error = nameTemporary(fd, target, temp);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        if (!temp.empty())
            ::unlink(temp.c_str());
        throw WriteError(path, systemError(error));
    }
    syncFolder(target);
}

} // namespace

WriteError::WriteError(fs::path path, std::string reason)
    : std::runtime_error(path.string() + ": " + reason), m_path(std::move(path)),
      m_reason(std::move(reason)) {
}

void writeFileAtomically(const fs::path& path, std::string_view bytes,
                         std::optional<mode_t> newFileMode) {
    const fs::path target = replacedFile(path);
    refuseReadOnly(path, target);
    const mode_t mode = modeFor(target, newFileMode);
    // Unnamed where the file system allows: a process killed while writing
    // (a file-size limit, SIGKILL) then leaves nothing behind. The name comes
    // once the content is complete and on disk, just before the rename.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        temp = target.string() + ".XXXXXX";
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
    }
    if (fd < 0)
        throw WriteError(path,
                         "no temporary file can be made beside it (" + systemError(errno) + ")");
    if (const int error = writeAll(fd, bytes); error != 0) {
        ::close(fd);
        if (!temp.empty())
            ::unlink(temp.c_str());
        throw WriteError(path, systemError(error));
    }
    commitTemporary(fd, std::move(temp), path, target, mode);
}

FileReplacement::FileReplacement(fs::path path, std::optional<mode_t> newFileMode)
    : m_path(std::move(path)), m_target(replacedFile(m_path)), m_newFileMode(newFileMode) {
    refuseReadOnly(m_path, m_target);
    std::string temp = m_target.string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw WriteError(m_path,
                         "no temporary file can be made beside it (" + systemError(errno) + ")");
    ::close(fd);
    m_temporary = std::move(temp);
}

FileReplacement::~FileReplacement() {
    if (!m_committed)
        ::unlink(m_temporary.c_str());
}

void FileReplacement::commit() {
    // The writer may have taken long enough for the file to have changed.
    refuseReadOnly(m_path, m_target);
    const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw WriteError(m_path, "the finished file is gone (" + systemError(errno) + ")");
    commitTemporary(fd, m_temporary.string(), m_path, m_target, modeFor(m_target, m_newFileMode));
    m_committed = true;
}

} // namespace quillet::files
