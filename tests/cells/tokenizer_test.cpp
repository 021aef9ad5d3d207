#include "cells/tokenizer.h"

#include "tests/support/utf.h"

#include <gtest/gtest.h>

namespace quillet::formula {
namespace {

using test::u16;
using test::u8;

std::string normalised(const char* formula) {
    auto result = normaliseFormula(u16(formula));
    return result ? u8(*result) : "<refused>";
}

TEST(Normalise, UpperCasesFunctionsAndReferencesOnly) {
    struct Case {
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {"=concat(\"a \",a1)", "=CONCAT(\"a \",A1)"},
        {"=sum(a1:b2)", "=SUM(A1:B2)"},
        {"=Sum( $a$1 , b$2 )", "=SUM( $A$1 , B$2 )"},
        {"=a1&\"x\"", "=A1&\"x\""},
        {"=\"say \"\"hi\"\"\"&b1", "=\"say \"\"hi\"\"\"&B1"},
        {"=\"=sum(a1)\"", "=\"=sum(a1)\""},
        {"=if(a1,,1)", "=IF(A1,,1)"},
        {"=SUM(1,,2)", "=SUM(1,,2)"},
        {"=now()", "=NOW()"},
        {"=1.50+1e3", "=1.50+1e3"},
        {"=-a1%", "=-A1%"},
        {"=--a1", "=--A1"},
        {"=+1", "=+1"},
        {"=true<>false", "=TRUE<>FALSE"},
        {"=iserror(#n/a)", "=ISERROR(#N/A)"},
        {"=a1<=b1", "=A1<=B1"},
        {"=a1>=b1", "=A1>=B1"},
        {"=a1=b1", "=A1=B1"},
        {"=2^3*4/5-6", "=2^3*4/5-6"},
        {"=sheet2!a1", "=sheet2!A1"},
        {"='my sheet'!b2:c3", "='my sheet'!B2:C3"},
        {"='it''s'!a1", "='it''s'!A1"},
        {"=[book1]sheet1!$b$3", "=[book1]sheet1!$B$3"},
        {"=sum(sheet1:sheet3!a1)", "=SUM(sheet1:sheet3!A1)"},
        {"=sum(a:a)", "=SUM(A:A)"},
        {"=sum(1:3)", "=SUM(1:3)"},
        {"=sum($2:$5)", "=SUM($2:$5)"},
        {"=a1:b2:c3", "=A1:B2:C3"},
        {"=a1:index(b1:b9,2)", "=A1:INDEX(B1:B9,2)"},
        {"=myName*2", "=myName*2"},
        {"=Sheet1!myName", "=Sheet1!myName"},
        {"=log10(100)", "=LOG10(100)"},
        {"=_xlfn.concat(a1)", "=_XLFN.CONCAT(A1)"},
        {"=xfe1", "=xfe1"},
        {"=sum({1,2;3,4})", "=SUM({1,2;3,4})"},
        {"={true,#n/a,\"x\",-1.5}", "={TRUE,#N/A,\"x\",-1.5}"},
        {"=sum((a1,b2))", "=SUM((A1,B2))"},
        {"=sum(a1:b2 b1:c3)", "=SUM(A1:B2 B1:C3)"},
        {"= 1 +\n2", "= 1 +\n2"},
        {"=Sheet1!#ref!", "=Sheet1!#REF!"},
        {"=1<>2", "=1<>2"},
        // A space between a name and a reference intersects them.
        {"=My Sheet!a1", "=My Sheet!A1"},
        // Past the last column it is a name, not a reference.
        {"=Sheet1!xfe1:a1", "=Sheet1!xfe1:A1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalised(c.typed), c.expected) << c.typed;
        // Normalising is stable: the normalised text normalises to itself.
        EXPECT_EQ(normalised(c.expected), c.expected) << c.expected;
    }
}

TEST(Normalise, RefusesMalformedFormulas) {
    struct Case {
        const char* typed;
        const char* detail;
    };
    const Case cases[] = {
        {"=SUM(1,", "missing closing parenthesis"},
        {"=1+", "missing operand"},
        {"=(1", "missing closing parenthesis"},
        {"=1)", "unbalanced parenthesis"},
        {"=\"abc", "unterminated string"},
        {"=A1:", "missing operand"},
        {"=+", "missing operand"},
        {"=", "empty formula"},
        {"=*1", "missing operand"},
        {"=1 2", "missing operator"},
        {"=1 +* 2", "missing operand"},
        {"=()", "missing operand"},
        {"=SUM(1))", "unbalanced parenthesis"},
        {"=1,2", "unexpected \",\""},
        {"=%", "missing operand"},
        {"=1:2:", "missing operand"},
        {"=1:A", "a range needs references on both sides"},
        {"=A1:1", "a range needs references on both sides"},
        {"=A1:-B1", "a range needs references on both sides"},
        {"=#FOO!", "unknown error literal"},
        {"=$A1B", "invalid reference"},
        {"='My Sheet!A1", "unterminated sheet name"},
        {"=''!A1", "invalid sheet name"},
        {"=Sheet1!", "invalid reference"},
        {"=Sheet1!$XFE$1", "invalid reference"},
        {"=Sheet1!SUM(1)", "invalid reference"},
        {"={}", "invalid array constant"},
        {"={1,2;3}", "array rows of different lengths"},
        {"={A1}", "invalid array constant"},
        {"=1;2", "unexpected character"},
        {"=A1\t", "unexpected character"},
        {"=1 + ", "missing operand"},
        {"=SUM(", "missing closing parenthesis"},
        {"=SUM(1,)2", "missing operator"},
        {"=F?x(1)", "invalid function name"},
        {"1+2", "a formula starts with \"=\""},
    };
    for (const auto& c : cases) {
        FormulaError error;
        EXPECT_FALSE(normaliseFormula(u16(c.typed), &error)) << c.typed;
        EXPECT_EQ(u8(error.detail), c.detail) << c.typed;
        EXPECT_LE(error.position, std::string_view(c.typed).size()) << c.typed;
    }
}

TEST(Tokenize, PositionsAndRoles) {
    auto tokens = tokenize(u"=-SUM(a1, 2)%&x");
    ASSERT_TRUE(tokens);
    struct Expected {
        TokenKind kind;
        const char* text;
        size_t position;
    };
    const Expected expected[] = {
        {TokenKind::PrefixOperator, "-", 1},
        {TokenKind::Function, "SUM", 2},
        {TokenKind::OpenParen, "(", 5},
        {TokenKind::Reference, "A1", 6},
        {TokenKind::ArgumentSeparator, ",", 8},
        {TokenKind::Whitespace, " ", 9},
        {TokenKind::Number, "2", 10},
        {TokenKind::CloseParen, ")", 11},
        {TokenKind::PostfixOperator, "%", 12},
        {TokenKind::InfixOperator, "&", 13},
        {TokenKind::Name, "x", 14},
    };
    ASSERT_EQ(tokens->size(), std::size(expected));
    for (size_t i = 0; i < tokens->size(); ++i) {
        EXPECT_EQ((*tokens)[i].kind, expected[i].kind) << i;
        EXPECT_EQ(u8((*tokens)[i].text), expected[i].text) << i;
        EXPECT_EQ((*tokens)[i].position, expected[i].position) << i;
    }
}

TEST(Tokenize, CommaAndSpaceRolesDependOnContext) {
    auto kinds = [](const char16_t* formula) {
        std::vector<TokenKind> out;
        auto tokens = tokenize(formula);
        EXPECT_TRUE(tokens) << u8(formula);
        for (const auto& t : tokens.value_or(std::vector<Token>{}))
            out.push_back(t.kind);
        return out;
    };
    using K = TokenKind;
    EXPECT_EQ(kinds(u"=(A1,B1)"), (std::vector{K::OpenParen, K::Reference, K::InfixOperator,
                                               K::Reference, K::CloseParen}));
    EXPECT_EQ(kinds(u"=F(A1,B1)"),
              (std::vector{K::Function, K::OpenParen, K::Reference, K::ArgumentSeparator,
                           K::Reference, K::CloseParen}));
    EXPECT_EQ(kinds(u"=A1 B1"), (std::vector{K::Reference, K::Intersection, K::Reference}));
    EXPECT_EQ(kinds(u"=A1 +B1"),
              (std::vector{K::Reference, K::Whitespace, K::InfixOperator, K::Reference}));
    EXPECT_EQ(kinds(u"= A1"), (std::vector{K::Whitespace, K::Reference}));
}

} // namespace
} // namespace quillet::formula
