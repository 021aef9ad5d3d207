#include "engine/regexp.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace quillet::engine;

struct Found {
    int firstindex;
    int length;
    std::u16string value;
    bool operator==(const Found&) const = default;
};

std::vector<Found> find(std::u16string_view pattern, std::u16string_view text, bool global = true) {
    RegExp regex;
    regex.setGlobal(global);
    regex.setPattern(pattern);
    std::vector<Found> found;
    const auto matches = regex.Execute(text);
    for (const Match& m : *matches) {
        found.push_back({m.firstindex, m.Length, std::u16string(m.Value)});
    }
    return found;
}

TEST(RegExpTest, MatchingIsCaseSensitive) {
    EXPECT_TRUE(find(u"\\bmc[a-z][a-z][a-z][a-z][a-z]*\\b", u"McDonald").empty());
    EXPECT_EQ(find(u"\\bmc[a-z][a-z][a-z][a-z][a-z]*\\b", u"mcdonald"),
              (std::vector<Found>{{0, 8, u"mcdonald"}}));
}

TEST(RegExpTest, WordBoundaryKnowsOnlyAsciiWordCharacters) {
    // The accented letter is not a word character: \b holds between it and
    // the m, and [a-z] never takes it.
    EXPECT_EQ(find(u"\\bm", u"\u00E9m"), (std::vector<Found>{{1, 1, u"m"}}));
    EXPECT_TRUE(find(u"[a-z]", u"\u00E9\u00C9").empty());
    EXPECT_EQ(find(u"\\b_\\w", u"-_9"), (std::vector<Found>{{1, 2, u"_9"}}));
}

TEST(RegExpTest, GlobalSearchResumesAtAnOffsetNotANewStart) {
    // After "a" matches, the search resumes inside the same text, so the b
    // does not see a word start: there is a word character before it.
    EXPECT_EQ(find(u"a|\\bb", u"ab"), (std::vector<Found>{{0, 1, u"a"}}));
    EXPECT_EQ(find(u"aa", u"aaaaa"), (std::vector<Found>{{0, 2, u"aa"}, {2, 2, u"aa"}}));
    EXPECT_EQ(find(u"[?.!:]", u"a?!b."),
              (std::vector<Found>{{1, 1, u"?"}, {2, 1, u"!"}, {4, 1, u"."}}));
}

TEST(RegExpTest, AlternativesAreTriedLeftToRight) {
    EXPECT_EQ(find(u"(mrs )|(mr )|\\b \"|[?.!:]", u"mrs x: y \"z"),
              (std::vector<Found>{{0, 4, u"mrs "}, {5, 1, u":"}, {8, 2, u" \""}}));
}

TEST(RegExpTest, GlobalOffFindsOnlyTheFirst) {
    EXPECT_EQ(find(u"a", u"banana", false), (std::vector<Found>{{1, 1, u"a"}}));
}

TEST(RegExpTest, EmptyTextGivesNoMatches) {
    EXPECT_TRUE(find(u"a", u"").empty());
}

TEST(RegExpTest, LoneSurrogatesAreOrdinaryCharacters) {
    EXPECT_EQ(find(u"\\bi\\b", u"\xD800i\xDC00"), (std::vector<Found>{{1, 1, u"i"}}));
}

TEST(RegExpTest, ABadPatternIsAnError) {
    RegExp regex;
    regex.setPattern(u"(unclosed");
    EXPECT_THROW(regex.Execute(u"text"), RegExpError);
}

TEST(RegExpTest, ComponentsShareCompiledPatternsButNotState) {
    RegExp first;
    RegExp second;
    first.setGlobal(true);
    first.setPattern(u"x");
    second.setPattern(u"y");
    EXPECT_EQ(first.Execute(u"xyx")->size(), 2u);
    EXPECT_EQ(second.Execute(u"xyx")->size(), 1u);
    first.setPattern(u"y");
    EXPECT_EQ(first.Execute(u"xyx")->size(), 1u);
}

} // namespace

namespace quillet::engine {
namespace {

// The scanner behind sentence case's second step against the component
// running the pattern, on random texts over the units that matter to it
// (and some that must not: capitals, digits, underscores, accents, a lone
// surrogate), plus the edges.
TEST(SentenceBreaks, FindsExactlyWhatThePatternFinds) {
    const std::u16string alphabet = std::u16string(u"mrs \"?.!:aM_9\u00e9\t") + char16_t(0xD800);
    std::mt19937 random(20261224);
    std::vector<std::u16string> texts = {u"",     u"mrs ", u"mr ",       u"mrs",
                                         u"a \"", u" \"",  u"_ \"x",     u"mmrs  ",
                                         u"mr s", u"?!.:", u"mrs mr \"", u"\u00e9 \""};
    for (int i = 0; i < 20000; ++i) {
        std::u16string text(random() % 40, u' ');
        for (char16_t& c : text)
            c = alphabet[random() % alphabet.size()];
        texts.push_back(std::move(text));
    }
    RegExp regex;
    regex.setGlobal(true);
    regex.setPattern(kSentenceBreaks);
    for (const std::u16string& text : texts) {
        const auto expected = regex.Execute(text);
        const auto found = findSentenceBreaks(text);
        ASSERT_EQ(found->size(), expected->size()) << testing::PrintToString(text);
        for (std::size_t k = 0; k < found->size(); ++k) {
            EXPECT_EQ((*found)[k].firstindex, (*expected)[k].firstindex);
            EXPECT_EQ((*found)[k].Length, (*expected)[k].Length);
            EXPECT_EQ((*found)[k].Value, (*expected)[k].Value);
        }
    }
}

} // namespace
} // namespace quillet::engine
