#pragma once

// How often one file in a folder was opened and replaced while a watch was
// on, as the kernel saw it (inotify): what a process did to it, whichever
// process and however it did it.

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillet::test {

class FileTouches {
public:
    // The folder must exist.
    FileTouches(const std::filesystem::path& folder, std::string name)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name)) {
        if (m_fd < 0 ||
            inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_MOVED_TO | IN_CREATE) < 0)
            throw std::runtime_error("cannot watch " + folder.string());
    }
    ~FileTouches() { close(m_fd); }
    FileTouches(const FileTouches&) = delete;
    FileTouches& operator=(const FileTouches&) = delete;

    struct Counts {
        int opens = 0;        // reads and writes in place alike
        int replacements = 0; // renamed or linked over it, or made anew
    };
    // What happened since the last call.
    Counts take() {
        Counts counts;
        alignas(inotify_event) char buffer[1 << 14];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && m_name == event->name) {
                    if (event->mask & IN_OPEN)
                        ++counts.opens;
                    if (event->mask & (IN_MOVED_TO | IN_CREATE))
                        ++counts.replacements;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return counts;
    }

private:
    int m_fd;
    std::string m_name;
};

} // namespace quillet::test
