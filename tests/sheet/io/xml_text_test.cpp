#include <gtest/gtest.h>

#include "sheet/io/xml_text.h"

namespace quillet::sheet::io {
namespace {

struct EscapeCase {
    std::u16string text;
    std::string xml;
};

class CellTextEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(CellTextEscapes, EncodeAndDecodeAreInverse) {
    EXPECT_EQ(encodeCellText(GetParam().text), GetParam().xml);
    EXPECT_EQ(decodeCellText(GetParam().xml), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CellTextEscapes,
    testing::Values(EscapeCase{u"plain", "plain"}, EscapeCase{u"a\r\nb", "a_x000D_\nb"},
                    EscapeCase{u"bell\u0007", "bell_x0007_"},
                    EscapeCase{u"_x0041_ literal", "_x005F_x0041_ literal"},
                    EscapeCase{u"_x00zz_ no escape", "_x00zz_ no escape"},
                    EscapeCase{u"tab\tkept", "tab\tkept"},
                    EscapeCase{std::u16string(u"lone \xD800!"), "lone _xD800_!"},
                    EscapeCase{u"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80"}));

TEST(CellText, DecodesEscapesOtherProgramsWrite) {
    EXPECT_EQ(decodeCellText("_x0048_i_x000a_"), u"Hi\n");
}

TEST(CellText, PreserveOnlyWhereAReaderWouldTrim) {
    EXPECT_TRUE(needsPreserve(u" lead"));
    EXPECT_TRUE(needsPreserve(u"trail "));
    EXPECT_TRUE(needsPreserve(u"two\nlines"));
    EXPECT_TRUE(needsPreserve(u" "));
    EXPECT_FALSE(needsPreserve(u"in side"));
    EXPECT_FALSE(needsPreserve(u""));
}

} // namespace
} // namespace quillet::sheet::io
