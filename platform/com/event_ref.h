#pragma once

#include <utility>

#include "platform/com/com_ptr.h"

namespace quillet::com {

// A reference whose object delivers events to a fixed sink while it is held:
// storing an object subscribes the sink to it, storing empty or another object
// unsubscribes from the old one first, and destruction unsubscribes. The
// source must offer advise(Sink*) and unadvise(Sink*). Sources do not own
// their sinks: keep the holder a member of the sink, so the subscription
// ends before the sink does.
template <typename T, typename Sink> class EventRef {
public:
    explicit EventRef(Sink* sink) noexcept : m_sink(sink) {}
    EventRef(const EventRef&) = delete;
    EventRef& operator=(const EventRef&) = delete;
    ~EventRef() { reset(); }

    EventRef& operator=(ComPtr<T> object) {
        set(std::move(object));
        return *this;
    }
    EventRef& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    void set(ComPtr<T> object) {
        ComPtr<T> old = std::exchange(m_object, ComPtr<T>());
        if (old)
            old->unadvise(m_sink);
        old.reset();
        if (object) {
            object->advise(m_sink);
            m_object = std::move(object);
        }
    }
    void reset() noexcept {
        ComPtr<T> old = std::exchange(m_object, ComPtr<T>());
        if (old)
            old->unadvise(m_sink);
    }

    const ComPtr<T>& ptr() const noexcept { return m_object; }
    T* get() const noexcept { return m_object.get(); }
    T* operator->() const noexcept { return m_object.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(m_object); }

private:
    Sink* m_sink;
    ComPtr<T> m_object;
};

} // namespace quillet::com
