#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quillet::com {

// Subscribers of one event source. Delivery walks a snapshot, so a handler
// may advise or unadvise any sink meanwhile; a sink unadvised during the
// delivery is skipped, one advised during it waits for the next event.
template <typename Sink> class SinkList {
public:
    void advise(Sink* sink) {
        if (sink && !contains(sink))
            m_entries.push_back({++m_nextId, sink});
    }
    void unadvise(Sink* sink) noexcept {
        std::erase_if(m_entries, [&](const Entry& e) { return e.sink == sink; });
    }
    void clear() noexcept { m_entries.clear(); }
    bool empty() const noexcept { return m_entries.empty(); }
    bool contains(const Sink* sink) const {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.sink == sink; });
    }

    struct Entry {
        std::uint64_t id;
        Sink* sink;
    };
    std::vector<Entry> snapshot() const { return m_entries; }
    // Calls f with each entry of a snapshot; a few sinks take no allocation.
    template <typename F> void forEachInSnapshot(F&& f) const {
        constexpr std::size_t kInline = 8;
        if (m_entries.size() > kInline) {
            for (const Entry& e : snapshot())
                f(e);
            return;
        }
        std::array<Entry, kInline> copy;
        const std::size_t n = m_entries.size();
        std::copy(m_entries.begin(), m_entries.end(), copy.begin());
        for (std::size_t i = 0; i < n; ++i)
            f(copy[i]);
    }
    // Whether the subscription taken in a snapshot still stands: the same
    // subscription, not merely a sink at the same address advised anew.
    bool stillAdvised(const Entry& entry) const {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.id == entry.id; });
    }

private:
    std::vector<Entry> m_entries;
    std::uint64_t m_nextId = 0;
};

} // namespace quillet::com
