#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine {

namespace detail {
struct CompiledPattern;
}

// Raised when the component cannot be created, a pattern does not compile,
// or a match cannot be run to its end.
class RegExpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Match {
    std::int32_t firstindex = 0; // 0-based offset of the first matched code unit
    std::int32_t Length = 0;     // number of matched code units
    std::u16string_view Value;   // the matched text as it stood when Execute ran;
                                 // valid while its collection lives
};

// The matches of one execution. The matched texts are kept in one buffer of
// the collection's own, so the caller may change the searched text while it
// walks the list.
class MatchCollection {
public:
    using const_iterator = std::vector<Match>::const_iterator;

    const_iterator begin() const { return m_matches.begin(); }
    const_iterator end() const { return m_matches.end(); }
    std::size_t size() const { return m_matches.size(); }
    bool empty() const { return m_matches.empty(); }
    const Match& operator[](std::size_t i) const { return m_matches[i]; }

private:
    friend class RegExp;
    friend std::shared_ptr<const MatchCollection> findSentenceBreaks(std::u16string_view text);
    void add(std::u16string_view text, std::size_t begin, std::size_t length);
    void seal();

    std::vector<Match> m_matches;
    std::u16string m_values;
};

// One match of a collection, keeping the collection alive. Moving it along
// the list costs nothing, where re-pointing a shared pointer at every match
// would cost two atomic counter updates each.
class MatchRef {
public:
    MatchRef() = default;
    MatchRef(std::shared_ptr<const MatchCollection> list, std::size_t index)
        : m_list(std::move(list)), m_index(index) {}

    explicit operator bool() const { return m_list != nullptr; }
    const Match& operator*() const { return (*m_list)[m_index]; }
    const Match* operator->() const { return &(*m_list)[m_index]; }

    const std::shared_ptr<const MatchCollection>& list() const { return m_list; }
    void moveTo(std::size_t index) { m_index = index; }

private:
    std::shared_ptr<const MatchCollection> m_list;
    std::size_t m_index = 0;
};

// What a global Execute of kSentenceBreaks finds, found by a scanner of its
// own: one pass, no backtracking engine. The same matches, offsets and texts.
inline constexpr std::u16string_view kSentenceBreaks = u"(mrs )|(mr )|\\b \"|[?.!:]";
std::shared_ptr<const MatchCollection> findSentenceBreaks(std::u16string_view text);

// A small regular-expression component: ECMAScript-style patterns matched
// over UTF-16 code units, one unit being one character, with ASCII-only word
// characters for \b. Matching is always case sensitive.
class RegExp {
public:
    RegExp();
    ~RegExp();
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    void setPattern(std::u16string_view pattern);
    const std::u16string& Pattern() const { return m_pattern; }

    void setGlobal(bool global) { m_global = global; }
    bool Global() const { return m_global; }

    // All matches (only the first when Global is off), leftmost first and
    // never overlapping; a search resumes right behind the previous match.
    std::shared_ptr<const MatchCollection> Execute(std::u16string_view text);

private:
    std::u16string m_pattern;
    bool m_global = false;
    const detail::CompiledPattern* m_compiled = nullptr; // owned by the per-thread cache
};

} // namespace quillet::engine
