#include "cells/number_format.h"

#include "tests/support/utf.h"

#include <gtest/gtest.h>

namespace quillet::formula {
namespace {

using test::u16;
using test::u8;

struct Shown {
    double value;
    const char* code;
    const char* text; // what the cell shows
};

void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.value << " under \"" << s.code << "\"";
}

class NumberFormatTable : public testing::TestWithParam<Shown> {};

TEST_P(NumberFormatTable, ShowsTheValue) {
    const Shown& s = GetParam();
    EXPECT_EQ(u8(NumberFormat(u16(s.code)).show(CellContent::number(s.value)).text), s.text);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberFormatTable,
    testing::Values(Shown{1234.5, "General", "1234.5"}, Shown{1234.5, "0", "1235"},
                    Shown{0.5, "0", "1"}, Shown{2.5, "0", "3"}, Shown{-2.5, "0", "-3"},
                    Shown{2.675, "0.00", "2.68"}, Shown{1.005, "0.00", "1.01"},
                    Shown{0.1 + 0.2, "0.0000000000000000", "0.3000000000000000"},
                    Shown{1234567.891, "#,##0.00", "1,234,567.89"}, Shown{0, "#,##0", "0"},
                    Shown{5, "0,000", "0,005"}, Shown{0.5, "#.00", ".50"},
                    Shown{12.5, ".00", "12.50"}, Shown{0, "#", ""}, Shown{1.5, "0.0#", "1.5"},
                    Shown{1.5, "0.0?", "1.5 "}, Shown{1.25, "0.0#", "1.25"},
                    Shown{42, "00000", "00042"}, Shown{5551234, "000-0000", "555-1234"},
                    Shown{12345678, "#,##0,", "12,346"}, Shown{12345678, "0.0,,\" M\"", "12.3 M"},
                    Shown{0.125, "0.0%", "12.5%"}, Shown{0.07, "0%", "7%"},
                    Shown{12345, "0.00E+00", "1.23E+04"}, Shown{0.00012345, "0.00E+00", "1.23E-04"},
                    Shown{12345, "0.00E-00", "1.23E04"}, Shown{9.999, "0.00E+00", "1.00E+01"},
                    Shown{12345, "##0.0E+0", "12.3E+3"}, Shown{0.00012345, "##0.0E+0", "123.5E-6"},
                    Shown{0, "0.00E+00", "0.00E+00"}, Shown{1.5, "# ?/?", "1 1/2"},
                    Shown{0.75, "# ?/?", " 3/4"}, Shown{3.14159, "# ?\?/??", "3 14/99"},
                    Shown{5, "# ?/?", "5    "}, Shown{1.5, "?/?", "3/2"},
                    Shown{0.3, "# ?/8", " 2/8"}, Shown{1234, "\"$\"#,##0.00", "$1,234.00"},
                    Shown{12.5, "[$€-407] #,##0.00", "€ 12.50"}, Shown{5, "0\" units\"", "5 units"},
                    Shown{5, "\\#0", "#5"}, Shown{-5, "$0", "-$5"}, Shown{5, "0_)", "5 "},
                    Shown{5, "* 0", "5"}, Shown{5, "General\" pcs\"", "5 pcs"}));

// Which section a number takes, and whether it keeps its minus sign.
INSTANTIATE_TEST_SUITE_P(
    Sections, NumberFormatTable,
    testing::Values(Shown{-5, "0;(0)", "(5)"}, Shown{5, "0;(0)", "5"}, Shown{0, "0;(0)", "0"},
                    Shown{-5, "0;0", "5"}, Shown{-0.001, "0.00;(0.00)", "(0.00)"},
                    Shown{0, "0.0;-0.0;\"zero\"", "zero"}, Shown{-1.5, "0.0;-0.0;\"zero\"", "-1.5"},
                    Shown{-5, "0;;0", ""}, Shown{-1234, "#,##0_);[Red](#,##0)", "(1,234)"},
                    Shown{150, "[>100]\"big\";[<=-100]\"very low\";0", "big"},
                    Shown{-150, "[>100]\"big\";[<=-100]\"very low\";0", "very low"},
                    Shown{-50, "[>100]\"big\";[<=-100]\"very low\";0", "-50"},
                    Shown{50, "[>100]\"big\";0.0", "50.0"},
                    Shown{-3, "[>=0]0.00;[Red]-0.00", "-3.00"}, Shown{-3, "[>100]0;0", "-3"},
                    Shown{7, "0;-0;0;\"text\"@", "7"}));

// Serial numbers as dates and times: the 1900 system counts a 29 February
// 1900 that never was.
INSTANTIATE_TEST_SUITE_P(
    Dates, NumberFormatTable,
    testing::Values(
        Shown{45322, "yyyy-mm-dd", "2024-01-31"}, Shown{45322, "m/d/yy", "1/31/24"},
        Shown{1, "yyyy-mm-dd", "1900-01-01"}, Shown{59, "yyyy-mm-dd", "1900-02-28"},
        Shown{60, "yyyy-mm-dd", "1900-02-29"}, Shown{61, "yyyy-mm-dd", "1900-03-01"},
        Shown{0, "yyyy-mm-dd", "1900-01-00"}, Shown{60, "dddd", "Wednesday"},
        Shown{61, "dddd", "Thursday"}, Shown{1, "ddd", "Sun"},
        Shown{45322, "dddd, mmmm d, yyyy", "Wednesday, January 31, 2024"},
        Shown{45322, "d-mmm-yy", "31-Jan-24"}, Shown{45322, "mmmmm", "J"},
        Shown{45322, "dd.mm.yyyy", "31.01.2024"}, Shown{2958465, "yyyy-mm-dd", "9999-12-31"},
        Shown{45322.5, "m/d/yyyy h:mm", "1/31/2024 12:00"}, Shown{0.4375, "h:mm AM/PM", "10:30 AM"},
        Shown{0.9375, "h:mm:ss AM/PM", "10:30:00 PM"}, Shown{0.5, "hh:mm am/pm", "12:00 pm"},
        Shown{0, "h A/P", "12 A"}, Shown{0.4375 + 59.6 / 86400, "h:mm:ss", "10:31:00"},
        Shown{0.4375 + 59.6 / 86400, "h:mm", "10:31"},
        Shown{0.4375 + 29.4 / 86400, "h:mm", "10:30"}, Shown{1.5, "[h]:mm:ss", "36:00:00"},
        Shown{1.5, "[mm]:ss", "2160:00"}, Shown{1.0 / 86400 * 90.25, "[ss].00", "90.25"},
        Shown{75.26 / 86400, "mm:ss.0", "01:15.3"},
        Shown{2.25, "d \"days\" h \"hours\"", "2 days 6 hours"},
        Shown{45322, "[$-F800]dddd, mmmm dd, yyyy", "Wednesday, January 31, 2024"},
        Shown{45322, "m/d/yy;@", "1/31/24"}, Shown{45322, "[Blue]yyyy", "2024"}));

// What cannot be shown faithfully shows the plain value, never a wrong one.
INSTANTIATE_TEST_SUITE_P(
    Unsupported, NumberFormatTable,
    testing::Values(Shown{-1, "yyyy-mm-dd", "-1"}, Shown{3e6, "yyyy-mm-dd", "3000000"},
                    Shown{45322, "yyyy-mm-dd B2", "45322"}, Shown{5, "0 x", "5"},
                    Shown{5, "[DBNum1]0.0", "5"}, Shown{5, "0.0;0;0;0;0", "5"},
                    Shown{5, "0.0\"open", "5"}, Shown{5, "0.0.0", "5"},
                    Shown{45322, "yyyy-mm-dd 0.00", "45322"}, Shown{5, "@;0.0", "5"},
                    Shown{0, "[>1]0.0;[>2]0.0", "0"}, Shown{-5, "[>0]0.0", "-5"}));

struct ShownText {
    const char* text;
    const char* code;
    const char* shown;
};

TEST(NumberFormat, TextsShowThroughTheTextSection) {
    for (const ShownText& s : {
             ShownText{"abc", "0;-0;0;\"[\"@\"]\"", "[abc]"},
             ShownText{"abc", "@", "abc"},
             ShownText{"abc", "\"Name: \"@", "Name: abc"},
             ShownText{"abc", "0.00", "abc"},
             ShownText{"abc", "m/d/yy;@", "abc"},
             ShownText{"abc", "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", " abc "},
         })
        EXPECT_EQ(u8(NumberFormat(u16(s.code)).show(CellContent::text(u16(s.text))).text), s.shown)
            << s.code;
}

TEST(NumberFormat, OtherValuesShowAsGeneral) {
    const NumberFormat format(u"0.00;-0.00;0;\"t\"@");
    EXPECT_EQ(format.show(CellContent::boolean(true)).text, u"TRUE");
    EXPECT_EQ(format.show(CellContent::error(ErrorValue::Div0)).text, u"#DIV/0!");
    EXPECT_EQ(format.show(CellContent()).text, u"");
}

TEST(NumberFormat, ASectionsColourComesWithItsText) {
    const NumberFormat format(u"[Blue]0;[Red]-0;[Color10]0;[Green]@");
    EXPECT_EQ(format.show(CellContent::number(5)), (ShownValue{u"5", 0xFF0000}));
    EXPECT_EQ(format.show(CellContent::number(-5)), (ShownValue{u"-5", 0x0000FF}));
    EXPECT_EQ(format.show(CellContent::number(0)), (ShownValue{u"0", std::nullopt}));
    EXPECT_EQ(format.show(CellContent::text(u"x")), (ShownValue{u"x", 0x00FF00}));
}

TEST(NumberFormat, OtherDateSystemsHaveNoFictitiousLeapDay) {
    const NumberFormat format(u"yyyy-mm-dd dddd");
    EXPECT_EQ(format.show(CellContent::number(0), DateSystem::excel1904()).text,
              u"1904-01-01 Friday");
    EXPECT_EQ(format.show(CellContent::number(60), DateSystem::fromNullDate(1899, 12, 30)).text,
              u"1900-02-28 Wednesday");
    EXPECT_EQ(format.show(CellContent::number(45322), DateSystem::fromNullDate(1899, 12, 30)).text,
              u"2024-01-31 Wednesday");
}

TEST(NumberFormat, EveryBuiltInFormatIsShown) {
    const double value = 45322.4375;
    for (int id = 0; id <= 49; ++id) {
        const auto code = builtinFormatCode(id);
        EXPECT_EQ(code.has_value(), id <= 22 || id >= 37) << id;
        if (code && id != 0) {
            EXPECT_FALSE(NumberFormat(*code).isGeneral()) << id;
        }
    }
    auto shown = [&](int id) {
        return u8(NumberFormat(*builtinFormatCode(id)).show(CellContent::number(value)).text);
    };
    EXPECT_EQ(shown(14), "1/31/2024");
    EXPECT_EQ(shown(22), "1/31/2024 10:30");
    EXPECT_EQ(shown(18), "10:30 AM");
    EXPECT_EQ(shown(46), "1087738:30:00");
    EXPECT_EQ(shown(44), " $45,322.44 ");
    EXPECT_EQ(u8(NumberFormat(*builtinFormatCode(44)).show(CellContent::number(0)).text), " $-   ");
    EXPECT_EQ(u8(NumberFormat(*builtinFormatCode(8)).show(CellContent::number(-2)).text),
              "($2.00)");
    EXPECT_EQ(builtinFormatCode(23), std::nullopt);
}

} // namespace
} // namespace quillet::formula
