#pragma once

#include "engine/regexp.h"

#include <functional>
#include <memory>
#include <string>

namespace quillet::engine {

// The case fix-ups behind Proper Case and Sentence case. The three object
// fields are the ones the dialog holds; each call replaces them.
class CaseEngine {
public:
    using RegExpFactory = std::function<std::shared_ptr<RegExp>()>;

    CaseEngine();
    // For tests that need the component to be missing or broken.
    explicit CaseEngine(RegExpFactory createRegExp);

    // Repairs a word-capitalised text: "Mc" names, contraction endings
    // ("Isn'T", "I'M") and the possessive "'S".
    // The result always has the input's length.
    std::u16string propercasefix(std::u16string text);

    // Lower-cases the text, drops its trailing spaces and puts capitals back
    // by rule. Empty (or all-space) input gives the empty string.
    std::u16string sentencecase(std::u16string text);

    std::shared_ptr<RegExp> myregex;
    std::shared_ptr<const MatchCollection> mymatches;
    MatchRef mymatch;

private:
    void createRegExp();
    template <typename PerMatch>
    void runStep(std::u16string& text, std::u16string_view pattern, PerMatch perMatch);
    // Points the fields at each match in turn, calling perMatch.
    template <typename PerMatch>
    void walk(std::shared_ptr<const MatchCollection> matches, PerMatch perMatch);

    RegExpFactory m_createRegExp;
};

} // namespace quillet::engine
