#include "platform/files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillet::files {

namespace fs = std::filesystem;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

[[noreturn]] void fail(ReadError::Kind kind, const fs::path& path, std::string reason) {
    throw ReadError(kind, path, std::move(reason));
}

[[noreturn]] void failWithErrno(const fs::path& path, int error) {
    if (error == ENOENT)
        fail(ReadError::Kind::Missing, path, "the file does not exist");
    fail(ReadError::Kind::System, path, std::strerror(error));
}

} // namespace

ReadError::ReadError(Kind kind, fs::path path, std::string reason)
    : std::runtime_error(path.string() + ": " + reason), m_kind(kind), m_path(std::move(path)),
      m_reason(std::move(reason)) {
}

std::string readRegularFile(const fs::path& path,
                            const std::function<void(std::uint64_t size)>& admitSize) {
    // O_NONBLOCK makes opening a FIFO return at once, writer or not; what it
    // is, fstat then tells.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        failWithErrno(path, errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        failWithErrno(path, errno);
    if (S_ISDIR(status.st_mode))
        fail(ReadError::Kind::Folder, path, "it is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        fail(ReadError::Kind::NotRegular, path,
             std::string("it is not a regular file but ") +
                 (S_ISFIFO(status.st_mode)   ? "a named pipe"
                  : S_ISSOCK(status.st_mode) ? "a socket"
                                             : "a device") +
                 ", which is never read, since it might never end");
    if (admitSize)
        admitSize(std::uint64_t(status.st_size));
    // A regular file never blocks; reading it as one, whatever the flag.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    bytes.reserve(std::size_t(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0)
            return bytes;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno(path, errno);
        }
        bytes.append(buffer, std::size_t(got));
    }
}

} // namespace quillet::files
