#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::hosting {

// Records of input that comes in pieces, each handed on as soon as its
// separator (or the end of the input) is in, so no more is held than the
// longest record and the piece after it. The last record needs no separator
// after it; an empty input has none, and a separator at the very end ends
// the last record rather than starting an empty one, so writing each record
// back with a separator after it gives the input (plus one separator when
// it had none at its end).
class RecordStream {
public:
    explicit RecordStream(char separator) : m_separator(separator) {}

    void append(std::string_view piece) {
        // What was handed on goes only now, once per piece, not per record.
        m_pending.erase(0, m_start);
        m_scanned = m_scanned > m_start ? m_scanned - m_start : 0;
        m_dropped += m_start;
        m_start = 0;
        m_pending.append(piece);
    }
    // No more input comes: what is left is the last record.
    void finish() { m_finished = true; }

    // The next complete record without its separator, valid until the next
    // call of any member; nullopt when it needs more input (or, once
    // finished, at the end).
    std::optional<std::string_view> next() {
        const std::size_t end = m_pending.find(m_separator, std::max(m_start, m_scanned));
        if (end != std::string::npos)
            return take(end, end + 1);
        m_scanned = m_pending.size();
        if (m_finished && m_start < m_pending.size())
            return take(m_pending.size(), m_pending.size());
        return std::nullopt;
    }

    // Where the record last handed on starts in the whole input.
    std::uint64_t recordOffset() const { return m_recordOffset; }

private:
    std::string_view take(std::size_t end, std::size_t after) {
        const std::size_t start = std::exchange(m_start, after);
        m_recordOffset = m_dropped + start;
        return std::string_view(m_pending).substr(start, end - start);
    }

    char m_separator;
    std::string m_pending;
    std::size_t m_start = 0;   // where in m_pending the next record starts
    std::size_t m_scanned = 0; // bytes of m_pending known to hold no separator
    std::uint64_t m_dropped = 0;
    std::uint64_t m_recordOffset = 0;
    bool m_finished = false;
};

} // namespace quillet::hosting
