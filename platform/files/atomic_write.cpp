#include "platform/files/atomic_write.h"

#include <cerrno>
#include <cstring>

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
// link itself survives.
fs::path replacedFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec))
        return path;
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec)
        throw WriteError(path, "the link cannot be followed (" + ec.message() + ")");
    return target;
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

void syncFolder(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // the rename is done; a folder we cannot open cannot be synced
    ::fsync(fd);
    ::close(fd);
}

} // namespace

WriteError::WriteError(fs::path path, std::string reason)
    : std::runtime_error(path.string() + ": " + reason), m_path(std::move(path)),
      m_reason(std::move(reason)) {
}

void writeFileAtomically(const fs::path& path, std::string_view bytes,
                         std::optional<mode_t> newFileMode) {
    const fs::path target = replacedFile(path);
    const mode_t mode = modeFor(target, newFileMode);
    std::string temp = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw WriteError(path, "no temporary file can be made beside it (" +
                                   systemError(errno) + ")");
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw WriteError(path, systemError(error));
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int failed = errno;
        ::unlink(temp.c_str());
        throw WriteError(path, systemError(failed));
    }
    syncFolder(target);
}

} // namespace quillet::files
