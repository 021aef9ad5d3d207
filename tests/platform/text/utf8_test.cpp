// UTF-8 <-> UTF-16 at the file and terminal boundaries.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/utf8.h"

namespace quillet::text {
namespace {

struct Bad {
    const char* name;
    std::string bytes;
    // Zero-based offset where the faulty sequence starts, not where the fault shows: "x\xE2\x82"
    // breaks off at its end, yet the answer is 1, the place of \xE2.
    std::size_t firstBad;
};

class InvalidUtf8Test : public ::testing::TestWithParam<Bad> {};

// Strict decoding is all or nothing: even "ok" ahead of an encoded surrogate is not returned.
TEST_P(InvalidUtf8Test, NamesTheFirstBadByteAndDecodesNothingStrictly) {
    const Bad& c = GetParam();
    EXPECT_EQ(findInvalidUtf8(c.bytes), c.firstBad);
    EXPECT_EQ(fromUtf8(c.bytes), std::nullopt);
}

// The name field becomes the suffix of each test's name, so it must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Sequences, InvalidUtf8Test,
                         ::testing::Values(Bad{"StrayContinuation", "ab\x80", 2},
                                           Bad{"Truncated", "x\xE2\x82", 1},
                                           Bad{"Overlong", "\xC0\xAF", 0},
                                           Bad{"OverlongThree", "a\xE0\x80\xAF", 1},
                                           Bad{"EncodedSurrogate", "ok\xED\xA0\x80", 2},
                                           Bad{"PastTheLastCodePoint", "\xF4\x90\x80\x80", 0},
                                           Bad{"NotALead", "\xFF", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Test, ValidTextRoundTripsUnitForUnit) {
    // Eight units, as U+1F600 takes two, and fifteen bytes: 3 + 1 + 2 + 3 + 4 + 1 + 1. Both
    // lengths are explicit because the text holds a NUL.
    const std::u16string text(u"\uFEFFa\u00E9\u20AC\U0001F600\0z", 8);
    const std::string bytes = toUtf8(text);
    EXPECT_EQ(bytes, std::string("\xEF\xBB\xBF"
                                 "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0z",
                                 15));
    EXPECT_EQ(findInvalidUtf8(bytes), std::nullopt);
    EXPECT_EQ(fromUtf8(bytes), text);
}

TEST(Utf8Test, ALoneSurrogateHasNoUtf8FormAndBecomesTheReplacementCharacter) {
    // The literals are split before "b", which is a hex digit and would otherwise be read as part
    // of the escape.
    EXPECT_EQ(toUtf8(u"a\xD800"
                     "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(toUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

TEST(Utf8Test, LenientDecodingReplacesEachBadByteAndKeepsTheRest) {
    // \x80 and \xFF are each replaced, while the valid pair \xC3\xA9 between them still decodes to
    // one character.
    EXPECT_EQ(fromUtf8Lenient("a\x80\xC3\xA9\xFF"
                              "b"),
              u"a\uFFFD\u00E9\uFFFDb");
    // A sequence cut short gives one replacement for each of its bytes, not one for the whole.
    EXPECT_EQ(fromUtf8Lenient("\xE2\x82"), u"\uFFFD\uFFFD");
}

} // namespace
} // namespace quillet::text
