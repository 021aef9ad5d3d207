#include "engine/case_engine.h"

#include "engine/text.h"

namespace quillet::engine {

namespace {

// "Mc" followed by the capital of the matched word's third letter.
std::u16string mcWithCapital(const Match& match) {
    std::u16string replacement = u"Mc";
    if (match.Value.size() >= 3) {
        replacement.push_back(upperUnit(match.Value[2]));
    }
    return replacement;
}

// overwriteat(p, 1, upper(charat(p))) and charat(p) == " ", without the
// one-character strings: these run once or more per match.
bool isInText(const std::u16string& text, std::int64_t p) {
    return p >= 1 && p <= static_cast<std::int64_t>(text.size());
}

void capitaliseAt(std::u16string& text, std::int64_t p) {
    if (isInText(text, p)) {
        char16_t& unit = text[static_cast<std::size_t>(p - 1)];
        unit = upperUnit(unit);
    }
}

bool isSpaceAt(const std::u16string& text, std::int64_t p) {
    return isInText(text, p) && text[static_cast<std::size_t>(p - 1)] == u' ';
}

} // namespace

CaseEngine::CaseEngine() : CaseEngine([] { return std::make_shared<RegExp>(); }) {
}

CaseEngine::CaseEngine(RegExpFactory createRegExp) : m_createRegExp(std::move(createRegExp)) {
}

void CaseEngine::createRegExp() {
    myregex = m_createRegExp();
    if (!myregex) {
        throw RegExpError("cannot create the regular-expression component");
    }
    // A RegExp starts with Global off and would stop at its first match.
    myregex->setGlobal(true);
}

template <typename PerMatch>
void CaseEngine::runStep(std::u16string& text, std::u16string_view pattern, PerMatch perMatch) {
    myregex->setPattern(pattern);
    walk(myregex->Execute(text), perMatch);
}

template <typename PerMatch>
void CaseEngine::walk(std::shared_ptr<const MatchCollection> matches, PerMatch perMatch) {
    mymatches = std::move(matches);
    for (std::size_t i = 0; i < mymatches->size(); ++i) {
        // At a collection's first match the lists differ and mymatch takes a share in the new one;
        // after that only the index moves. With no matches mymatch stays as it was.
        if (mymatch.list() == mymatches) {
            mymatch.moveTo(i);
        } else {
            mymatch = MatchRef(mymatches, i);
        }
        perMatch((*mymatches)[i]);
    }
}

std::u16string CaseEngine::propercasefix(std::u16string text) {
    createRegExp();
    runStep(text, u"\\bMc[a-z][a-z][a-z][a-z][a-z]*\\b",
            [&](const Match& m) { overwriteat(text, m.firstindex + 1, 3, mcWithCapital(m)); });
    // The word capitaliser also capitalises a contraction's ending ("Isn'T",
    // "I'M"). Only a listed ending that closes the word is lowered, so names
    // such as "O'Neil" and "D'Arcy" keep their capital; a plain "'S" is the
    // possessive step's.
    runStep(text, u"[A-Za-z](?:'(?:T|M|D|Re|Ve|Ll)|\u2019(?:T|M|D|S|Re|Ve|Ll))\\b",
            [&](const Match& m) {
                // Behind the letter and the apostrophe: ASCII letters only.
                overwriteat(text, m.firstindex + 3, m.Length - 2, lower(m.Value.substr(2)));
            });
    runStep(text, u"'S\\b", [&](const Match& m) {
        overwriteat(text, m.firstindex + m.Length - 1, m.Length, u"'s");
    });
    return text;
}

std::u16string CaseEngine::sentencecase(std::u16string text) {
    lowerInPlace(text);
    const std::size_t kept = text.find_last_not_of(u' ');
    text.resize(kept == std::u16string::npos ? 0 : kept + 1);
    if (text.empty()) {
        return text;
    }
    createRegExp();
    const auto length = static_cast<std::int64_t>(text.size());

    // Must run before first letters are raised: the pattern needs a small m and would miss
    // "Mcdonald".
    runStep(text, u"\\bmc[a-z][a-z][a-z][a-z][a-z]*\\b",
            [&](const Match& m) { overwriteat(text, m.firstindex + 1, 3, mcWithCapital(m)); });

    // The most frequent step has a scanner of its own; the component still
    // holds its pattern, as it would had it run.
    myregex->setPattern(kSentenceBreaks);
    walk(findSentenceBreaks(text), [&](const Match& m) {
        const std::int64_t f = m.firstindex;
        const std::int64_t L = m.Length;
        // With k = 2 the position is the unit right behind the match. In "a. b" f and L are 1:
        // position 3 is a space, so k becomes 3 and the b at position 4 is raised.
        std::int64_t k = 2;
        while (isSpaceAt(text, f + L + k - 1)) {
            ++k;
        }
        if (f < length - 1) {
            capitaliseAt(text, f + L + k - 1);
        }
    });

    std::int64_t k = 1;
    while (isSpaceAt(text, k)) {
        ++k;
    }
    capitaliseAt(text, k);

    runStep(text, u"\\bi'm\\b", [&](const Match& m) {
        overwriteat(text, m.firstindex + m.Length - 2, m.Length, u"I'm");
    });
    runStep(text, u" i\\b",
            [&](const Match& m) { overwriteat(text, m.firstindex + m.Length, m.Length, u"I"); });
    // Comes after the sentence breaks, whose search needs "mr " and "mrs " still in small letters.
    runStep(text, u"\\bmr\\.|\\bmrs\\.|\\bmr |\\bmrs ",
            [&](const Match& m) { capitaliseAt(text, m.firstindex + 1); });
    return text;
}

} // namespace quillet::engine
