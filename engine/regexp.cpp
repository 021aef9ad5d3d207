#include "engine/regexp.h"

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

} // namespace quillet::engine
