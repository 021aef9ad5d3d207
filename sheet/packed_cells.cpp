#include "sheet/packed_cells.h"

#include <algorithm>
#include <cstring>

namespace quillet::sheet {

namespace {

using formula::CellContent;
using Kind = formula::CellContent::Kind;

// What each packed content starts with.
enum Tag : std::uint8_t {
    kEmpty,
    kNumber, // then its 8 bytes
    kFalse,
    kTrue,
    kError,     // then its byte
    kText8,     // then the count of units, and a byte each
    kText16,    // then the count of units, and the units
    kFormula8,  // as kText8
    kFormula16, // as kText16
    kWhole,     // then its place among the contents kept whole
};

// Longer texts are kept as their content: copying a text that many cells
// share would multiply it, and past this length the content's own cost is
// small beside the text's.
constexpr std::size_t kLongestPacked = 256;
constexpr std::size_t kLongestCount = 5; // bytes of a 32-bit count
constexpr std::size_t kFirstChunk = 64;
constexpr std::size_t kLargestChunk = std::size_t(64) << 10;

std::size_t countBytes(std::size_t n) {
    std::size_t bytes = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++bytes;
    }
    return bytes;
}

std::byte* putCount(std::byte* out, std::size_t n) {
    while (n >= 0x80) {
        *out++ = std::byte((n & 0x7F) | 0x80);
        n >>= 7;
    }
    *out++ = std::byte(n);
    return out;
}

std::size_t getCount(const std::byte*& in) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = std::uint8_t(*in++);
        n |= std::size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return n;
    }
}

bool fitsInBytes(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t u) { return u < 0x100; });
}

} // namespace

bool PackedCells::Run::holds(CellPos p) const {
    const int dc = p.column - column;
    if (p.row < row || dc < 0 || dc >= width)
        return false;
    const std::uint64_t k = std::uint64_t(p.row - row) * std::uint64_t(width) + std::uint64_t(dc);
    return k < count;
}

bool PackedCells::contains(CellPos p) {
    if (m_runs.empty())
        return false;
    if (m_inOrder) {
        // The cells so far came in row-major order, so each run's cells lie
        // between its first and last and no other run's do.
        if (m_last < p)
            return false;
        auto after = std::upper_bound(m_runs.begin(), m_runs.end(), p, [](CellPos q, const Run& r) {
            return q < CellPos{r.row, r.column};
        });
        return after != m_runs.begin() && std::prev(after)->holds(p);
    }
    if (!m_index) {
        m_index.emplace();
        for (const Run& r : m_runs)
            for (std::uint32_t k = 0; k < r.count; ++k)
                m_index->insert(r.at(k));
    }
    return m_index->count(p) != 0;
}

bool PackedCells::tryAdd(CellPos p, const CellContent& content) {
    if (contains(p))
        return false;
    add(p, content);
    return true;
}

std::byte* PackedCells::room(std::size_t n) {
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < n) {
        const std::size_t grown =
            m_chunks.empty() ? kFirstChunk : std::min(m_chunks.back().capacity * 2, kLargestChunk);
        const std::size_t capacity = std::max(grown, n);
        m_chunks.reserve(m_chunks.size() + 1);
        m_chunks.push_back({std::make_unique_for_overwrite<std::byte[]>(capacity), capacity, 0});
        m_chunkBytes += capacity;
    }
    Chunk& last = m_chunks.back();
    return last.data.get() + last.used;
}

void PackedCells::add(CellPos p, const CellContent& content) {
    // Everything that may fail to allocate happens before anything is
    // stored, so a failed add keeps nothing of the cell.
    const std::u16string_view text = content.textValue();
    const bool whole = text.size() > kLongestPacked;
    const bool narrow = !whole && fitsInBytes(text);
    std::size_t n = 1;
    switch (content.kind()) {
    case Kind::Number:
        n += sizeof(double);
        break;
    case Kind::Error:
        n += 1;
        break;
    case Kind::Text:
    case Kind::Formula:
        n += whole ? countBytes(m_whole.size()) : kLongestCount + text.size() * (narrow ? 1 : 2);
        break;
    default:
        break;
    }
    std::byte* out = room(n);
    if (m_runs.size() == m_runs.capacity())
        m_runs.reserve(m_runs.size() + std::max<std::size_t>(4, m_runs.size() / 2));
    if (whole)
        m_whole.push_back(content);
    if (m_index)
        m_index->insert(p);

    std::byte* const start = out;
    switch (content.kind()) {
    case Kind::Empty:
        *out++ = std::byte(kEmpty);
        break;
    case Kind::Number: {
        *out++ = std::byte(kNumber);
        const double value = content.numberValue();
        std::memcpy(out, &value, sizeof value);
        out += sizeof value;
        break;
    }
    case Kind::Boolean:
        *out++ = std::byte(content.booleanValue() ? kTrue : kFalse);
        break;
    case Kind::Error:
        *out++ = std::byte(kError);
        *out++ = std::byte(content.errorValue());
        break;
    case Kind::Text:
    case Kind::Formula: {
        const bool isText = content.kind() == Kind::Text;
        if (whole) {
            *out++ = std::byte(kWhole);
            out = putCount(out, m_whole.size() - 1);
            m_wholeTextBytes += content.textBytes();
            break;
        }
        *out++ =
            std::byte(narrow ? (isText ? kText8 : kFormula8) : (isText ? kText16 : kFormula16));
        out = putCount(out, text.size());
        if (narrow) {
            for (char16_t u : text)
                *out++ = std::byte(u);
        } else {
            std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
            out += text.size() * sizeof(char16_t);
        }
        break;
    }
    }
    m_chunks.back().used += std::size_t(out - start);
    place(p);
}

void PackedCells::place(CellPos p) {
    if (m_size != 0 && !(m_last < p))
        m_inOrder = false;
    ++m_size;
    m_last = p;
    if (!m_runs.empty()) {
        Run& r = m_runs.back();
        // Still one row: the next cell along that row widens it.
        if (r.count == std::uint32_t(r.width) && p.row == r.row && p.column == r.column + r.width) {
            ++r.width;
            ++r.count;
            m_lastsNext = {r.row + 1, r.column};
            return;
        }
        if (p == m_lastsNext) {
            ++r.count;
            m_lastsNext = p.column + 1 < r.column + r.width ? CellPos{p.row, p.column + 1}
                                                            : CellPos{p.row + 1, r.column};
            return;
        }
    }
    m_runs.push_back({p.row, p.column, 1, 1});
    m_lastsNext = {p.row + 1, p.column};
}

std::size_t PackedCells::bytes() const {
    return m_runs.capacity() * sizeof(Run) + m_chunks.capacity() * sizeof(Chunk) + m_chunkBytes +
           m_whole.capacity() * sizeof(CellContent) + m_wholeTextBytes +
           (m_index ? m_index->bytes() : 0);
}

bool PackedCells::Reader::next(CellPos& p, CellContent& content) {
    if (m_run < m_cells.m_runs.size() && m_inRun == m_cells.m_runs[m_run].count) {
        ++m_run;
        m_inRun = 0;
    }
    if (m_run >= m_cells.m_runs.size())
        return false;
    p = m_cells.m_runs[m_run].at(m_inRun++);
    while (m_offset == m_cells.m_chunks[m_chunk].used) {
        ++m_chunk;
        m_offset = 0;
    }
    const std::byte* const start = m_cells.m_chunks[m_chunk].data.get() + m_offset;
    const std::byte* in = start;
    const auto tag = Tag(*in++);
    switch (tag) {
    case kEmpty:
        content = CellContent();
        break;
    case kNumber: {
        double value = 0;
        std::memcpy(&value, in, sizeof value);
        in += sizeof value;
        content = CellContent::number(value);
        break;
    }
    case kFalse:
    case kTrue:
        content = CellContent::boolean(tag == kTrue);
        break;
    case kError:
        content = CellContent::error(formula::ErrorValue(*in++));
        break;
    case kText8:
    case kFormula8:
    case kText16:
    case kFormula16: {
        const std::size_t n = getCount(in);
        m_widened.resize(n);
        if (tag == kText8 || tag == kFormula8) {
            for (std::size_t i = 0; i < n; ++i)
                m_widened[i] = char16_t(std::uint8_t(in[i]));
            in += n;
        } else {
            std::memcpy(m_widened.data(), in, n * sizeof(char16_t));
            in += n * sizeof(char16_t);
        }
        content = tag == kText8 || tag == kText16 ? CellContent::text(m_widened)
                                                  : CellContent::formula(m_widened);
        break;
    }
    case kWhole:
        content = m_cells.m_whole[getCount(in)];
        break;
    }
    m_offset += std::size_t(in - start);
    return true;
}

} // namespace quillet::sheet
