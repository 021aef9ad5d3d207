#include "calc/host_thread.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "host/error.h"
#include "hosting/process.h"

namespace quillet::calc {

// The queue is ours, not Qt's posted-event list: at most one wake-up waits
// in Qt's list at a time, and each wake-up takes one task under the lock,
// which keeps the order whoever posts and however deeply the loop nests.
struct HostThread::Poster::State : std::enable_shared_from_this<State> {
    std::mutex mutex;
    std::deque<Task> tasks;
    bool closed = false;
    bool wakePending = false;
    QObject* receiver = nullptr; // owned by the HostThread, on its thread

    // Under the mutex, so the receiver cannot go meanwhile.
    void arm() {
        wakePending = true;
        QMetaObject::invokeMethod(
            receiver,
            [weak = weak_from_this()] {
                if (auto state = weak.lock())
                    state->runOne();
            },
            Qt::QueuedConnection);
    }

    // The next task, with the wake-up for the one after it posted first: a
    // task that yields lets the next one run inside its own loop.
    Task take() {
        std::lock_guard lock(mutex);
        wakePending = false;
        if (closed || tasks.empty())
            return {};
        Task task = std::move(tasks.front());
        tasks.pop_front();
        if (!tasks.empty())
            arm();
        return task;
    }

    void runOne() {
        if (Task task = take())
            run(task);
    }

    // No exception may unwind through Qt's event dispatch; it is told, and
    // the next task still runs.
    static void run(const Task& task) noexcept {
        try {
            task();
        } catch (...) {
            std::fprintf(
                stderr, "quillet-calc: %s\n",
                hosting::forTerminal(host::describeException(std::current_exception())).c_str());
        }
    }
};

bool HostThread::Poster::post(Task task) const {
    if (!m_state || !task)
        return false;
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        return false;
    m_state->tasks.push_back(std::move(task));
    if (!m_state->wakePending)
        m_state->arm();
    return true;
}

HostThread::HostThread()
    : m_state(std::make_shared<Poster::State>()), m_receiver(std::make_unique<QObject>()) {
    Q_ASSERT(QCoreApplication::instance());
    m_state->receiver = m_receiver.get();
}

HostThread::~HostThread() {
    close();
    // Its queued wake-ups go with it.
    m_receiver.reset();
}

void HostThread::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        dropped.swap(m_state->tasks);
    }
    // Destroyed outside the lock: a task's captures may hold office objects,
    // whose release can call back into a listener that posts.
}

void HostThread::drain() {
    while (Task task = m_state->take())
        Poster::State::run(task);
}

} // namespace quillet::calc
