#include "engine/regexp.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <unordered_map>

namespace quillet::engine {

namespace {

std::string pcre2Message(int code) {
    PCRE2_UCHAR16 buffer[256];
    const int length = pcre2_get_error_message(code, buffer, std::size(buffer));
    std::string message;
    for (int i = 0; i < length; ++i) {
        message.push_back(buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?');
    }
    return message;
}

std::string narrow(std::u16string_view text) {
    std::string result;
    for (char16_t unit : text) {
        result.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return result;
}

} // namespace

// Compiled patterns live for the thread's lifetime: the case fix-ups create
// a fresh component per call and set the same handful of patterns each time,
// so compiling (and JIT-compiling) once is what keeps short texts fast.
namespace detail {
struct CompiledPattern {
    pcre2_code* code = nullptr;
    bool jit = false;

    ~CompiledPattern() { pcre2_code_free(code); }
};
} // namespace detail

namespace {

struct ThreadCache {
    std::unordered_map<std::u16string, std::unique_ptr<detail::CompiledPattern>> patterns;
    pcre2_match_data* matchData = nullptr;

    ThreadCache() = default;
    ThreadCache(const ThreadCache&) = delete;
    ThreadCache& operator=(const ThreadCache&) = delete;
    ~ThreadCache() { pcre2_match_data_free(matchData); }
};

ThreadCache& threadCache() {
    thread_local ThreadCache cache;
    return cache;
}

} // namespace

RegExp::RegExp() {
    ThreadCache& cache = threadCache();
    if (cache.matchData == nullptr) {
        // Only the whole match's bounds are read; a one-pair vector is enough.
        cache.matchData = pcre2_match_data_create(1, nullptr);
        if (cache.matchData == nullptr) {
            throw RegExpError("cannot create the regular-expression component: out of memory");
        }
    }
}

RegExp::~RegExp() = default;

void RegExp::setPattern(std::u16string_view pattern) {
    if (m_compiled != nullptr && pattern == m_pattern) {
        return;
    }
    m_pattern.assign(pattern);
    m_compiled = nullptr;
}

std::shared_ptr<const MatchCollection> RegExp::Execute(std::u16string_view text) {
    ThreadCache& cache = threadCache();
    if (m_compiled == nullptr) {
        auto found = cache.patterns.find(m_pattern);
        if (found == cache.patterns.end()) {
            auto compiled = std::make_unique<detail::CompiledPattern>();
            int errorCode = 0;
            PCRE2_SIZE errorOffset = 0;
            // No UTF and no UCP: one code unit is one character, lone
            // surrogates are ordinary characters and \b knows only ASCII.
            compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR16>(m_pattern.data()),
                                           m_pattern.size(), 0, &errorCode, &errorOffset, nullptr);
            if (compiled->code == nullptr) {
                throw RegExpError("invalid pattern \"" + narrow(m_pattern) + "\" at offset " +
                                  std::to_string(errorOffset) + ": " + pcre2Message(errorCode));
            }
            // Where JIT is unavailable the interpreter carries on.
            compiled->jit = pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE) == 0;
            found = cache.patterns.emplace(m_pattern, std::move(compiled)).first;
        }
        m_compiled = found->second.get();
    }

    auto matches = std::make_shared<MatchCollection>();
    const auto* subject = reinterpret_cast<PCRE2_SPTR16>(text.data());
    const PCRE2_SIZE length = text.size();
    PCRE2_SIZE start = 0;
    while (start <= length) {
        // The subject always starts at the text's first unit and only the
        // offset moves, so \b and lookbehind see the real preceding context.
        const int rc = m_compiled->jit ? pcre2_jit_match(m_compiled->code, subject, length, start,
                                                         0, cache.matchData, nullptr)
                                       : pcre2_match(m_compiled->code, subject, length, start, 0,
                                                     cache.matchData, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc < 0) {
            throw RegExpError("matching \"" + narrow(m_pattern) + "\" failed: " + pcre2Message(rc));
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(cache.matchData);
        const PCRE2_SIZE begin = ovector[0];
        const PCRE2_SIZE end = ovector[1];
        matches->add(text, begin, end - begin);
        if (!m_global) {
            break;
        }
        start = end > begin ? end : end + 1;
    }
    matches->seal();
    return matches;
}

void MatchCollection::add(std::u16string_view text, std::size_t begin, std::size_t length) {
    m_matches.push_back(Match{static_cast<std::int32_t>(begin), static_cast<std::int32_t>(length),
                              std::u16string_view()});
    m_values.append(text.substr(begin, length));
}

// The buffer has stopped growing: point each match at its text.
void MatchCollection::seal() {
    std::size_t offset = 0;
    for (Match& match : m_matches) {
        match.Value =
            std::u16string_view(m_values).substr(offset, static_cast<std::size_t>(match.Length));
        offset += static_cast<std::size_t>(match.Length);
    }
}

namespace {

// \b's idea of a word character: ASCII only, as the component matches.
bool isWordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

// The first place from `i` where a match may start: one of ?.!: or "mr"
// or space-quote. Eight units at a time where the processor can.
std::size_t nextCandidate(const char16_t* t, std::size_t i, std::size_t n) {
#ifdef __SSE2__
    const __m128i question = _mm_set1_epi16(u'?'), stop = _mm_set1_epi16(u'.'),
                  bang = _mm_set1_epi16(u'!'), colon = _mm_set1_epi16(u':'),
                  m = _mm_set1_epi16(u'm'), r = _mm_set1_epi16(u'r'), space = _mm_set1_epi16(u' '),
                  quote = _mm_set1_epi16(u'"');
    // t[i + 8] is read for the last unit's follower: stop one short.
    for (; i + 9 <= n; i += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 1));
        __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(here, question), _mm_cmpeq_epi16(here, stop)),
                         _mm_or_si128(_mm_cmpeq_epi16(here, bang), _mm_cmpeq_epi16(here, colon)));
        hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi16(here, m), _mm_cmpeq_epi16(after, r)));
        hit = _mm_or_si128(
            hit, _mm_and_si128(_mm_cmpeq_epi16(here, space), _mm_cmpeq_epi16(after, quote)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + std::size_t(__builtin_ctz(unsigned(mask))) / 2;
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = t[i];
        const char16_t next = i + 1 < n ? t[i + 1] : u'\0';
        if ((c == u'?') | (c == u'.') | (c == u'!') | (c == u':') | ((c == u'm') & (next == u'r')) |
            ((c == u' ') & (next == u'"')))
            return i;
    }
    return n;
}

} // namespace

std::shared_ptr<const MatchCollection> findSentenceBreaks(std::u16string_view text) {
    auto matches = std::make_shared<MatchCollection>();
    const char16_t* const t = text.data();
    const std::size_t n = text.size();
    // Leftmost first, and at one place the first alternative that matches;
    // most units start none of them and are passed over at once.
    for (std::size_t i = 0; i < n;) {
        i = nextCandidate(t, i, n);
        if (i >= n)
            break;
        const char16_t c = t[i];
        std::size_t length = 0;
        switch (c) {
        case u'm':
            if (i + 2 < n && t[i + 1] == u'r') {
                if (t[i + 2] == u' ')
                    length = 3;
                else if (i + 3 < n && t[i + 2] == u's' && t[i + 3] == u' ')
                    length = 4;
            }
            break;
        case u' ':
            // \b: a word ends at the space.
            if (i > 0 && i + 1 < n && t[i + 1] == u'"' && isWordUnit(t[i - 1]))
                length = 2;
            break;
        case u'?':
        case u'.':
        case u'!':
        case u':':
            length = 1;
            break;
        default:
            break;
        }
        if (length == 0) {
            ++i;
            continue;
        }
        matches->add(text, i, length);
        i += length;
    }
    matches->seal();
    return matches;
}

} // namespace quillet::engine
