// The evaluator's case functions against the host's own.

#include "sheet/formula/evaluator.h"
#include "sheet/proper.h"

#include "tests/support/utf.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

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

CaseMapping hostMapping() {
    CaseMapping mapping;
    mapping.upper = [](char16_t c) {
        return static_cast<char16_t>(u_toupper(c));
    };
    mapping.lower = [](char16_t c) {
        return static_cast<char16_t>(u_tolower(c));
    };
    mapping.proper = [](std::u16string_view text) {
        return sheet::properCase(text);
    };
    return mapping;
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
        EXPECT_EQ(u8(*mine), u8(sheet::properCase(u16(text)))) << text;
    }
}

TEST(HostCase, WithTheHostMappingNonAsciiTextMapsAsTheHostDoes) {
    const char* texts[] = {
        "\xC3\xA9lan VITAL \xC3\x89\xC3\x89", // élan VITAL ÉÉ
        "stra\xC3\x9F"
        "e",                                 // straße: ß has no one-unit upper case
        "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\x94", // αβγ Δ
        "\xF0\x9F\x98\x80smile",             // a surrogate pair stays as it is
    };
    const auto mapping = hostMapping();
    for (const char* text : texts) {
        const auto original = u16(text);
        auto proper = evaluated(u"PROPER", original, mapping);
        auto upper = evaluated(u"UPPER", original, mapping);
        auto lower = evaluated(u"LOWER", original, mapping);
        ASSERT_TRUE(proper && upper && lower) << text;
        EXPECT_EQ(*proper, sheet::properCase(original)) << text;
        std::u16string expectedUpper = original, expectedLower = original;
        for (auto& c : expectedUpper)
            c = static_cast<char16_t>(u_toupper(c));
        for (auto& c : expectedLower)
            c = static_cast<char16_t>(u_tolower(c));
        EXPECT_EQ(*upper, expectedUpper) << text;
        EXPECT_EQ(*lower, expectedLower) << text;
        EXPECT_EQ(upper->size(), original.size()) << text;
    }
}

} // namespace
} // namespace quillet::formula
