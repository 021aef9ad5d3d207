#include <gtest/gtest.h>

#include <random>

#include "sheet/io/xml_stream.h"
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

// The underscore of a literal _x0041_ is itself escaped, as _x005F_, so decoding restores the
// underscore and leaves x0041_ as text instead of yielding an A. Since zz is not hexadecimal,
// _x00zz_ passes unchanged both ways.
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

// The escapes XML character data needs, one character at a time.
std::string markupEscaped(std::string_view utf8) {
    std::string out;
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Written in place, a cell's text is what encoding it and then escaping the
// markup gives, whatever it holds: markup, escapes and what looks like one,
// characters XML cannot carry, lone and paired surrogates.
TEST(CellText, AppendedInPlaceAsEncodedThenEscaped) {
    const char16_t alphabet[] = {u'a',  u' ',   u'&',   u'<',   u'>',   u'"',   u'\t',
                                 u'\n', u'\r',  u'_',   u'x',   u'0',   u'4',   u'1',
                                 u'F',  0x0007, 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0xFFFE};
    std::mt19937 random(17);
    std::vector<std::u16string> texts = {u"", u"_x0041_", u"a & b", u"\U0001F600", u"\r\n"};
    for (int n = 0; n < 3000; ++n) {
        std::u16string text(random() % 24, u' ');
        for (char16_t& c : text)
            c = alphabet[random() % std::size(alphabet)];
        texts.push_back(text);
    }
    for (const std::u16string& text : texts) {
        const std::string expected = markupEscaped(encodeCellText(text));
        std::string out = "<t>";
        appendCellTextXml(out, text);
        ASSERT_EQ(out, "<t>" + expected) << testing::PrintToString(text);
        ASSERT_EQ(escapeXml(encodeCellText(text)), expected);
    }
}

} // namespace
} // namespace quillet::sheet::io
