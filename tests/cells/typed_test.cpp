#include "cells/typed.h"

#include "tests/support/utf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace quillet::formula {

// Readable failures for the tables below.
void PrintTo(const CellContent& c, std::ostream* os) {
    static const char* kinds[] = {"Empty", "Number", "Boolean", "Error", "Text", "Formula"};
    *os << kinds[int(c.kind())] << "(" << test::u8(displayText(c)) << ")";
}

namespace {

using test::u16;
using test::u8;
using Kind = CellContent::Kind;

CellContent text(const char* utf8) {
    return CellContent::text(u16(utf8));
}

TEST(CellContent, NumbersAreFiniteAndZeroHasNoSign) {
    EXPECT_EQ(CellContent::number(std::numeric_limits<double>::infinity()),
              CellContent::error(ErrorValue::Num));
    EXPECT_EQ(CellContent::number(-std::numeric_limits<double>::infinity()),
              CellContent::error(ErrorValue::Num));
    EXPECT_EQ(CellContent::number(std::nan("")), CellContent::error(ErrorValue::Num));
    EXPECT_FALSE(std::signbit(CellContent::number(-0.0).numberValue()));
    EXPECT_EQ(CellContent::number(2.5).numberValue(), 2.5);
}

TEST(CellContent, KindsNeverCompareEqualAcrossEachOther) {
    const CellContent contents[] = {
        CellContent(),
        CellContent::number(1),
        CellContent::number(0),
        CellContent::boolean(true),
        CellContent::boolean(false),
        CellContent::error(ErrorValue::NA),
        CellContent::error(ErrorValue::Ref),
        CellContent::text(u"1"),
        CellContent::text(u"=A1"),
        CellContent::text(u""),
        CellContent::formula(u"=A1"),
    };
    for (size_t i = 0; i < std::size(contents); ++i)
        for (size_t j = 0; j < std::size(contents); ++j)
            EXPECT_EQ(contents[i] == contents[j], i == j) << i << " vs " << j;
}

TEST(CellContent, AccessorsAnswerOnlyForTheirKind) {
    auto t = CellContent::text(u"7");
    EXPECT_EQ(t.numberValue(), 0.0);
    EXPECT_FALSE(t.booleanValue());
    EXPECT_EQ(t.textValue(), u"7");
    EXPECT_EQ(CellContent::number(7).textValue(), u"");
    EXPECT_EQ(CellContent::formula(u"=1").textValue(), u"=1");
}

TEST(ErrorLiterals, AllSevenBothWays) {
    const std::pair<ErrorValue, const char*> cases[] = {
        {ErrorValue::Null, "#NULL!"}, {ErrorValue::Div0, "#DIV/0!"}, {ErrorValue::Value, "#VALUE!"},
        {ErrorValue::Ref, "#REF!"},   {ErrorValue::Name, "#NAME?"},  {ErrorValue::Num, "#NUM!"},
        {ErrorValue::NA, "#N/A"},
    };
    for (const auto& [value, literal] : cases) {
        EXPECT_EQ(u8(errorText(value)), literal);
        EXPECT_EQ(parseErrorLiteral(u16(literal)), value);
        std::string lower = literal;
        for (auto& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(parseErrorLiteral(u16(lower)), value) << lower;
    }
    for (const char* text : {"#N/A ", " #N/A", "#NA", "#DIV/0", "#", "N/A"})
        EXPECT_FALSE(parseErrorLiteral(u16(text))) << text;
}

TEST(ParseAsTyped, RecognisesWhatASpreadsheetRecognises) {
    struct Case {
        const char* typed;
        CellContent expected;
    };
    const Case cases[] = {
        {"", CellContent()},
        {"007", CellContent::number(7)},
        {"'007", text("007")},
        {"1.50", CellContent::number(1.5)},
        {"12", CellContent::number(12)},
        {"-3.5", CellContent::number(-3.5)},
        {"1e3", CellContent::number(1000)},
        {"1E+3", CellContent::number(1000)},
        {"2.5e-3", CellContent::number(0.0025)},
        {"+1", CellContent::number(1)},
        {".5", CellContent::number(0.5)},
        {"-.5", CellContent::number(-0.5)},
        {"1.", CellContent::number(1)},
        {"  12  ", CellContent::number(12)},
        {"-0", CellContent::number(0)},
        {"true", CellContent::boolean(true)},
        {"FALSE", CellContent::boolean(false)},
        {"tRuE", CellContent::boolean(true)},
        {"#n/a", CellContent::error(ErrorValue::NA)},
        {"#DIV/0!", CellContent::error(ErrorValue::Div0)},
        {"#value!", CellContent::error(ErrorValue::Value)},
        {"#Ref!", CellContent::error(ErrorValue::Ref)},
        {"#name?", CellContent::error(ErrorValue::Name)},
        {"#num!", CellContent::error(ErrorValue::Num)},
        {"#null!", CellContent::error(ErrorValue::Null)},
        {"=sum(a1)", CellContent::formula(u"=SUM(A1)")},
        {"=concat(\"a \",a1)", CellContent::formula(u"=CONCAT(\"a \",A1)")},
        {"=", text("=")},
        {"'", text("")},
        {"''abc", text("'abc")},
        {"'=sum(a1)", text("=sum(a1)")},
        {"'true", text("true")},
        {"abc", text("abc")},
        {"Hello World", text("Hello World")},
        {" true", text(" true")},
        {"#N/A ", text("#N/A ")},
        {"  ", text("  ")},
        {"1e400", text("1e400")},
        {"-1e400", text("-1e400")},
        {"1e-400", text("1e-400")},
        {"1,000", text("1,000")},
        {"50%", text("50%")},
        {"$5", text("$5")},
        {"1e", text("1e")},
        {"e5", text("e5")},
        {".", text(".")},
        {"+-1", text("+-1")},
        {"--1", text("--1")},
        {"inf", text("inf")},
        {"nan", text("nan")},
        {"0x10", text("0x10")},
        {"1 2", text("1 2")},
        {"1\t", text("1\t")},
        {"-A1", text("-A1")},
        {"１２", text("１２")},
    };
    for (const auto& c : cases) {
        auto content = parseAsTyped(u16(c.typed));
        ASSERT_TRUE(content) << c.typed;
        EXPECT_EQ(*content, c.expected) << c.typed;
    }
    EXPECT_FALSE(std::signbit(parseAsTyped(u"-0")->numberValue()));
}

TEST(ParseAsTyped, MalformedFormulaIsRefusedWithReason) {
    for (const char* typed : {"=SUM(1,", "=1+", "=(1", "=1)", "=\"abc", "=A1:", "=+", "= "}) {
        FormulaError error;
        EXPECT_FALSE(parseAsTyped(u16(typed), &error)) << typed;
        EXPECT_FALSE(error.detail.empty()) << typed;
    }
    EXPECT_EQ(kFormulaErrorMessage, u"The formula contains an error.");
}

TEST(NumberText, ShortestExactInTheHostStyle) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {1.5, "1.5"},
        {-0.25, "-0.25"},
        {123456789, "123456789"},
        {100, "100"},
        {1234.5, "1234.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {999999999999999, "999999999999999"},
        {1e15, "1E+15"},
        {1e20, "1E+20"},
        {-1e20, "-1E+20"},
        {1.2345678901234568e20, "1.2345678901234568E+20"},
        {1.5e300, "1.5E+300"},
        {DBL_MAX, "1.7976931348623157E+308"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1.5e-7, "1.5E-07"},
        {1e-7, "1E-07"},
        {-2.5e-10, "-2.5E-10"},
        {DBL_MIN, "2.2250738585072014E-308"},
        {4.9406564584124654e-324, "5E-324"},
        {0.0, "0"},
        {-0.0, "0"},
        {std::numeric_limits<double>::infinity(), "#NUM!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(u8(numberText(c.value)), c.expected) << c.expected;
}

TEST(FormulaText, TypesTheContentBack) {
    struct Case {
        CellContent content;
        const char* expected;
    };
    const Case cases[] = {
        {CellContent(), ""},
        {CellContent::number(1.5), "1.5"},
        {CellContent::number(7), "7"},
        {CellContent::boolean(true), "TRUE"},
        {CellContent::boolean(false), "FALSE"},
        {CellContent::error(ErrorValue::Div0), "#DIV/0!"},
        {CellContent::formula(u"=SUM(A1)"), "=SUM(A1)"},
        {text("abc"), "abc"},
        {text("007"), "'007"},
        {text("1.5"), "'1.5"},
        {text(" 12 "), "' 12 "},
        {text("TRUE"), "'TRUE"},
        {text("false"), "'false"},
        {text("#N/A"), "'#N/A"},
        {text("=x"), "'=x"},
        {text("="), "'="},
        {text("'abc"), "''abc"},
        {text(""), "'"},
        {text(" "), " "},
        {text("1e400"), "1e400"},
        {text("-"), "-"},
        {text("a'b"), "a'b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u8(formulaText(c.content)), c.expected) << c.expected;
        EXPECT_EQ(parseAsTyped(formulaText(c.content)), c.content) << c.expected;
    }
}

TEST(DisplayText, ShowsValuesWithoutTypingMarks) {
    EXPECT_EQ(displayText(text("007")), u"007");
    EXPECT_EQ(displayText(text("'abc")), u"'abc");
    EXPECT_EQ(displayText(CellContent::number(1e20)), u"1E+20");
    EXPECT_EQ(displayText(CellContent::number(-0.25)), u"-0.25");
    EXPECT_EQ(displayText(CellContent::boolean(false)), u"FALSE");
    EXPECT_EQ(displayText(CellContent::error(ErrorValue::Name)), u"#NAME?");
    EXPECT_EQ(displayText(CellContent()), u"");
    EXPECT_EQ(displayText(CellContent::formula(u"=1+1")), u"=1+1");
}

// Round trip as a property: whatever a cell holds, typing its formula text
// gives it back.

void expectRoundTrip(const CellContent& content) {
    auto back = parseAsTyped(formulaText(content));
    ASSERT_TRUE(back) << u8(formulaText(content));
    ASSERT_EQ(*back, content) << u8(formulaText(content));
}

TEST(RoundTrip, RandomDoublesOfEveryMagnitude) {
    std::mt19937_64 random(20261222);
    for (int i = 0; i < 200000; ++i) {
        // Random bit patterns cover subnormals, huge values and both signs;
        // NaN and infinity patterns become #NUM!, which round-trips too.
        double value = std::bit_cast<double>(random());
        expectRoundTrip(CellContent::number(value));
    }
    std::uniform_real_distribution<double> ordinary(-1e6, 1e6);
    for (int i = 0; i < 50000; ++i)
        expectRoundTrip(CellContent::number(ordinary(random)));
    std::uniform_int_distribution<uint64_t> subnormal(1, (uint64_t(1) << 52) - 1);
    for (int i = 0; i < 20000; ++i)
        expectRoundTrip(CellContent::number(std::bit_cast<double>(subnormal(random))));
    for (int exponent = -330; exponent <= 310; ++exponent)
        for (double mantissa : {1.0, 1.5, 9.999999999999999, 2.2250738585072014})
            expectRoundTrip(CellContent::number(mantissa * std::pow(10.0, exponent)));
    for (double v : {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, 0.0, -0.0, 1e15,
                     1e15 - 1, 1e-7, 1e-6, 9.999999999999999e14})
        expectRoundTrip(CellContent::number(v));
}

std::u16string randomText(std::mt19937_64& random) {
    static const std::u16string alphabet = u"0123456789+-.eE ' \"=#/!?aAtTrRuUfFlLsSnN%$,:()";
    std::uniform_int_distribution<size_t> length(0, 8);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::u16string out;
    for (size_t n = length(random); n > 0; --n)
        out += alphabet[pick(random)];
    return out;
}

TEST(RoundTrip, RandomTextsStayText) {
    std::mt19937_64 random(7);
    auto upper = [](std::u16string s) {
        for (auto& c : s)
            if (c >= u'a' && c <= u'z')
                c -= 32;
        return s;
    };
    auto lower = [](std::u16string s) {
        for (auto& c : s)
            if (c >= u'A' && c <= u'Z')
                c += 32;
        return s;
    };
    for (int i = 0; i < 100000; ++i) {
        auto content = CellContent::text(randomText(random));
        expectRoundTrip(content);
        // What the add-in does: read, change the case, write back. A text
        // must come back as a text, never as a number, boolean or formula.
        auto f = formulaText(content);
        ASSERT_EQ(parseAsTyped(upper(f)),
                  CellContent::text(upper(std::u16string(content.textValue()))))
            << u8(f);
        ASSERT_EQ(parseAsTyped(lower(f)),
                  CellContent::text(lower(std::u16string(content.textValue()))))
            << u8(f);
    }
    for (const char* special : {"007", "TRUE", "=x", "'abc", "", "=", "#N/A", " 1 ", "1e3", "'"})
        expectRoundTrip(text(special));
}

TEST(RoundTrip, EverythingTypedComesBack) {
    // Whatever typing gives (numbers, booleans, errors, formulas, texts),
    // its formula text types the same content again.
    std::mt19937_64 random(11);
    int formulas = 0;
    for (int i = 0; i < 100000; ++i) {
        auto typed = randomText(random);
        if (i % 3 == 0)
            typed = u"=" + typed;
        auto content = parseAsTyped(typed);
        if (!content)
            continue;
        formulas += content->kind() == Kind::Formula;
        expectRoundTrip(*content);
    }
    EXPECT_GT(formulas, 100); // the generator must reach formulas at all
}

TEST(RoundTrip, FormulasInAnyCase) {
    const char* formulas[] = {
        "=concat(\"a \",a1)", "=IF(a1,,1)",           "=sum('My Sheet'!b2:c9)*2%",
        "=a1&\"Text\"",       "={1,true;#n/a,\"x\"}", "=Sheet1:Sheet3!a1+myName",
        "=-(1+2)^3",          "=sum(a:a 1:1)",        "=\"It's \"\"quoted\"\"\"",
    };
    std::mt19937_64 random(3);
    for (const char* formula : formulas) {
        auto base = u16(formula);
        for (int i = 0; i < 50; ++i) {
            auto mixed = base;
            for (auto& c : mixed) {
                if (random() % 2 && c >= u'a' && c <= u'z')
                    c -= 32;
                else if (random() % 2 && c >= u'A' && c <= u'Z')
                    c += 32;
            }
            auto content = parseAsTyped(mixed);
            ASSERT_TRUE(content) << u8(mixed);
            ASSERT_EQ(content->kind(), Kind::Formula);
            expectRoundTrip(*content);
        }
    }
}

} // namespace
} // namespace quillet::formula
