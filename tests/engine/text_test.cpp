#include "engine/text.h"
#include "tests/support/utf.h"

#include <gtest/gtest.h>

namespace {

using namespace quillet::engine;
using quillet::test::u16;

struct Overwrite {
    const char16_t* text;
    std::int64_t p;
    std::int64_t count;
    const char16_t* replacement;
    const char16_t* expected;
};

TEST(TextTest, OverwriteNeverChangesTheLength) {
    const Overwrite cases[] = {
        {u"abcdef", 2, 5, u"XY", u"aXYdef"}, // count cut to the replacement
        {u"abc", 3, 3, u"XYZ", u"abX"},      // cut at the end of the text
        {u"abc", 4, 1, u"X", u"abc"},        // start past the end
        {u"abc", 1, 3, u"", u"abc"},         // empty replacement
        {u"abc", 1, 0, u"XYZ", u"abc"},      // zero count
        {u"abc", 1, 2, u"XYZ", u"XYc"},      {u"", 1, 1, u"X", u""},
    };
    for (const Overwrite& c : cases) {
        std::u16string text = c.text;
        overwriteat(text, c.p, c.count, c.replacement);
        EXPECT_EQ(text, std::u16string(c.expected))
            << quillet::test::u8(c.text) << " at " << c.p << " count " << c.count;
    }
}

TEST(TextTest, CharAtIsEmptyPastTheEnd) {
    EXPECT_EQ(charat(u"abc", 1), u"a");
    EXPECT_EQ(charat(u"abc", 3), u"c");
    EXPECT_EQ(charat(u"abc", 4), u"");
    EXPECT_EQ(charat(u"", 1), u"");
}

TEST(TextTest, SimpleCaseMappingKeepsEveryUnit) {
    // Simple mappings only: sharp s has no one-unit capital, dotted capital I
    // lowers to a plain i, surrogates are not touched.
    const std::u16string mixed = u16("Stra\xC3\x9F"
                                     "e \xC4\xB0 \xCE\xA3\xCF\x83 ") +
                                 u"\xD801\xDC00\xDC28";
    EXPECT_EQ(upper(mixed), u16("STRA\xC3\x9F"
                                "E \xC4\xB0 \xCE\xA3\xCE\xA3 ") +
                                u"\xD801\xDC00\xDC28");
    EXPECT_EQ(lower(mixed), u16("stra\xC3\x9F"
                                "e i \xCF\x83\xCF\x83 ") +
                                u"\xD801\xDC00\xDC28");
    EXPECT_EQ(upperUnit(u'q'), u'Q');
    EXPECT_EQ(upperUnit(u'7'), u'7');
    EXPECT_EQ(upperUnit(u'\u00E9'), u'\u00C9');
    EXPECT_EQ(lower(u""), u"");
}

} // namespace
