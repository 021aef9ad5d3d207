#include "engine/regexp.h"

#include <gtest/gtest.h>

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
