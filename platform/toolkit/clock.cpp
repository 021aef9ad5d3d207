#include "platform/toolkit/clock.h"

#include <utility>

#include <QTimer>

namespace quillet::toolkit {

namespace {

struct ClockState {
    ClockSource* source = nullptr;
    // Counts the changes of source: a timer started under another one is
    // no longer armed anywhere.
    unsigned generation = 0;
    // How far a source that was moved by hand left the clock ahead of the
    // steady clock.
    SteadyClock::duration ahead{0};
};

ClockState& clockState() {
    static ClockState state;
    return state;
}

} // namespace

SteadyTime steadyNow() {
    const ClockState& state = clockState();
    return state.source ? state.source->now() : SteadyClock::now() + state.ahead;
}

void setClockSource(ClockSource* source) {
    ClockState& state = clockState();
    if (state.source) {
        const SteadyTime left = state.source->now();
        const SteadyTime steady = SteadyClock::now() + state.ahead;
        if (left > steady)
            state.ahead += left - steady;
    }
    state.source = source;
    ++state.generation;
}

ClockTimer::ClockTimer(QObject* parent, std::function<void()> onTimeout, Qt::TimerType type)
    : m_timer(new QTimer(parent)), m_onTimeout(std::move(onTimeout)) {
    m_timer->setTimerType(type);
    m_connection = QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { elapse(); });
}

ClockTimer::~ClockTimer() {
    stop();
    // The QTimer stays with its parent, stopped, and nothing starts it again.
    QObject::disconnect(m_connection);
}

void ClockTimer::setObjectName(const QString& name) {
    if (m_timer)
        m_timer->setObjectName(name);
}

void ClockTimer::start(std::chrono::milliseconds interval) {
    stop();
    if (!m_timer)
        return;
    ClockState& state = clockState();
    m_interval = interval;
    m_generation = state.generation;
    m_active = true;
    if (state.source) {
        m_due = state.source->now() + interval;
        state.source->arm(*this, m_due);
    } else {
        m_timer->setSingleShot(m_singleShot);
        m_timer->start(interval);
    }
}

void ClockTimer::stop() noexcept {
    if (m_timer)
        m_timer->stop();
    if (!m_active)
        return;
    m_active = false;
    ClockState& state = clockState();
    if (state.source && m_generation == state.generation)
        state.source->disarm(*this);
}

bool ClockTimer::isActive() const {
    return m_active && m_timer && m_generation == clockState().generation;
}

void ClockTimer::elapse() {
    if (!isActive()) {
        // A QTimer started before a change of source has nothing to ring.
        if (m_timer)
            m_timer->stop();
        return;
    }
    ClockState& state = clockState();
    if (m_singleShot) {
        m_active = false;
        if (m_timer)
            m_timer->stop();
    } else if (state.source) {
        m_due += m_interval;
        state.source->arm(*this, m_due);
    }
    // Last, and from a copy: the handler may stop, start again or destroy
    // this timer.
    const std::function<void()> handler = m_onTimeout;
    handler();
}

} // namespace quillet::toolkit
