#pragma once

// The A1 formula grammar, as far as checking and normalising what a person
// types: numbers, strings, booleans, error literals, array constants,
// references with `$` and sheet prefixes, names, function calls, operators
// and parentheses.
//
// Normalising upper-cases function names, references (not the sheet names
// in their prefixes), booleans and error literals; string literals, numbers,
// names and spaces stay exactly as typed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::formula {

// What the host reports for any malformed formula.
inline constexpr std::u16string_view kFormulaErrorMessage = u"The formula contains an error.";

enum class TokenKind {
    Number,            // as typed: "1.50", "1e3"
    String,            // with its quotes and doubled inner quotes
    Boolean,           // "TRUE", "FALSE"
    Error,             // "#N/A", also "Sheet1!#REF!"
    Array,             // "{1,2;3,4}", checked for equal row lengths
    Reference,         // "A1", "$B$2:C9", "A:C", "1:3", "Sheet2!A1", "'My Sheet'!B2"
    Name,              // a defined name, possibly with a sheet prefix
    Function,          // the name only; an OpenParen token follows
    OpenParen,         // after a Function it opens the argument list
    CloseParen,        //
    ArgumentSeparator, // "," inside a function call
    PrefixOperator,    // unary "+" or "-"
    InfixOperator,     // + - * / ^ & = <> < > <= >= and ":" (range), "," (union)
    PostfixOperator,   // "%"
    Intersection,      // spaces between two references
    Whitespace,        // spaces and line breaks that are only layout
};

struct Token {
    TokenKind kind;
    std::u16string text;  // normalised
    std::size_t position; // offset of the token in the formula text, "=" at 0
    friend bool operator==(const Token&, const Token&) = default;
};

struct FormulaError {
    std::size_t position = 0; // offset in the formula text where it went wrong
    std::u16string detail;    // for a developer, e.g. "missing closing parenthesis"
};

// `formula` is the whole text including its leading "=". The tokens exclude
// the "=" and, joined, give the normalised formula after it. nullopt for a
// malformed formula, with `error` (when given) saying where and why.
std::optional<std::vector<Token>> tokenize(std::u16string_view formula,
                                           FormulaError* error = nullptr);

// The normalised formula, "=" included: `=concat("a ",a1)` -> `=CONCAT("a ",A1)`.
std::optional<std::u16string> normaliseFormula(std::u16string_view formula,
                                               FormulaError* error = nullptr);

} // namespace quillet::formula
