#pragma once

// The way from the office's threads to ours. UNO calls our listeners and
// interceptors on threads of its own (and, when the office calls back during
// one of our calls, on the calling thread, deep inside that call): none of
// that may run the add-in or touch Qt. A listener posts a closure here;
// the thread that made the HostThread runs it from its event loop, one
// closure per turn, in the order they were posted, also when a closure
// itself yields to a nested loop (the next one then runs inside it, as a
// person's click would). A task that throws is told on stderr and the
// ones after it still run.

#include <functional>
#include <memory>

class QObject;

namespace quillet::calc {

class HostThread {
public:
    using Task = std::function<void()>;

    // A handle to give to the office's side: copyable, safe to use from any
    // thread, and harmless after the HostThread is gone (posts are dropped).
    class Poster {
    public:
        Poster() = default;
        // False when the task was dropped: no HostThread, or it is closed.
        bool post(Task task) const;

    private:
        struct State;
        explicit Poster(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
        friend class HostThread;
    };

    // Made on the thread whose event loop will run the tasks (the Qt thread);
    // needs a QCoreApplication.
    HostThread();
    // Drops what has not run yet.
    ~HostThread();
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    Poster poster() const { return Poster(m_state); }
    bool post(Task task) const { return poster().post(std::move(task)); }
    // From now on posts are dropped, and tasks still waiting are discarded
    // (a shut-down that must not hand the add-in anything more).
    void close();
    // Runs, on this thread, every task posted so far; for a caller that must
    // not return before they ran (the tests, and shut-down's last delivery).
    void drain();

private:
    std::shared_ptr<Poster::State> m_state;
    std::unique_ptr<QObject> m_receiver;
};

} // namespace quillet::calc
