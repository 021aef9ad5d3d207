// The evaluator's case functions against the host's own.

#include "cells/evaluator.h"
#include "cells/host_case.h"
#include "cells/proper.h"

#include "tests/support/utf.h"

#include <gtest/gtest.h>

namespace quillet::formula {
namespace {

using quillet::test::u16;
using quillet::test::u8;

std::u16string quoted(const std::u16string& text) {
    std::u16string out = u"\"";
    for (char16_t c : text) {
        out += c;
        if (c == u'"')
            out += c;
    }
    return out + u"\"";
}

class NoCells : public CellResolver {
public:
    Value cellValue(const std::optional<std::u16string>&, int, int) override { return Value(); }
    bool sheetExists(const std::optional<std::u16string>& sheet) override { return !sheet; }
};

std::optional<std::u16string> evaluated(const std::u16string& function, const std::u16string& text,
                                        const CaseMapping& mapping) {
    NoCells cells;
    auto formula = Formula::parse(u"=" + function + u"(" + quoted(text) + u")");
    if (!formula)
        return std::nullopt;
    auto result = evaluate(*formula, cells, mapping);
    if (!result.evaluated || result.value.kind() != Value::Kind::Text)
        return std::nullopt;
    return result.value.textValue();
}

TEST(HostCase, AsciiProperWithoutTheHostMatchesTheHost) {
    const char* texts[] = {
        "hello world",
        "HELLO WORLD",
        "o'neil-smith",
        "2nd place",
        "a1b2c3",
        "mIxEd_CaSe.txt",
        "  spaced  out ",
        "x",
        "",
        "ALL-CAPS and lower",
        "tab\tand\nline",
    };
    for (const char* text : texts) {
        auto mine = evaluated(u"PROPER", u16(text), {});
        ASSERT_TRUE(mine) << text;
        EXPECT_EQ(u8(*mine), u8(cells::properCase(u16(text)))) << text;
    }
}

// Each code unit maps alone (simple case mapping): a text keeps its length,
// and a letter whose full mapping takes more units stays as it is.
TEST(HostCase, WithTheHostMappingEachCodeUnitMapsAlone) {
    const struct {
        const char16_t* function;
        const char* text;
        const char* expected;
    } cases[] = {
        {u"UPPER", "\xC3\xA9lan VITAL \xC3\x89\xC3\x89", "\xC3\x89LAN VITAL \xC3\x89\xC3\x89"},
        {u"LOWER", "\xC3\xA9lan VITAL \xC3\x89\xC3\x89", "\xC3\xA9lan vital \xC3\xA9\xC3\xA9"},
        {u"PROPER", "\xC3\xA9lan VITAL \xC3\x89\xC3\x89", "\xC3\x89lan Vital \xC3\x89\xC3\xA9"},
        // straße: ß has no one-unit upper case.
        {u"UPPER",
         "stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},
        {u"PROPER",
         "STRA\xC3\x9F"
         "E",
         "Stra\xC3\x9F"
         "e"},
        // αβγ Δ
        {u"UPPER", "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\x94", "\xCE\x91\xCE\x92\xCE\x93 \xCE\x94"},
        {u"LOWER", "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\x94", "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\xB4"},
        {u"PROPER", "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\x94", "\xCE\x91\xCE\xB2\xCE\xB3 \xCE\x94"},
        // ΟΔΟΣ: a final sigma needs context; alone, Σ lowers to σ.
        {u"LOWER", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},
        // İ lowers to a plain i, without the combining dot a full mapping adds.
        {u"LOWER", "\xC4\xB0", "i"},
        // The ligature ﬁ: its full upper case is two letters; it stays.
        {u"UPPER", "\xEF\xAC\x81", "\xEF\xAC\x81"},
        // A surrogate pair is no letter: it stays, and the word after it
        // starts anew.
        {u"UPPER", "\xF0\x9F\x98\x80smile", "\xF0\x9F\x98\x80SMILE"},
        {u"PROPER", "\xF0\x9F\x98\x80smile", "\xF0\x9F\x98\x80Smile"},
    };
    const CaseMapping mapping = cells::hostCaseMapping();
    for (const auto& c : cases) {
        const auto result = evaluated(c.function, u16(c.text), mapping);
        ASSERT_TRUE(result) << u8(c.function) << " " << c.text;
        EXPECT_EQ(u8(*result), c.expected) << u8(c.function) << " " << c.text;
    }
}

} // namespace
} // namespace quillet::formula
