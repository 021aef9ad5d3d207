#pragma once

// A formula parsed once into an expression tree, to be evaluated as often as
// the cells it reads change. The workbook model keeps one per formula cell.
//
// Precedence, loosest first, every binary operator left-associative:
//   comparisons (= <> < > <= >=), &, + -, * /, ^, %, unary - +,
//   "," (union, inside parentheses), " " (intersection), ":" (range).
// So "=-2^2" is 4 and "=2^3^2" is 64, as in a spreadsheet.
//
// Parsing never refuses a formula that tokenize() accepts. What this program
// cannot evaluate (array constants, references into other workbooks or across
// several sheets, a tree nested too deeply) becomes an Unsupported node, so
// the formula still lists its references and evaluates everything else.

#include "cells/cell_content.h"
#include "cells/tokenizer.h"
#include "cells/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::formula {

enum class Function {
    Sum,
    Average,
    Min,
    Max,
    Count,
    CountA,
    If,
    And,
    Or,
    Not,
    Len,
    Left,
    Right,
    Mid,
    Upper,
    Lower,
    Proper,
    Trim,
    Concat,
    Concatenate,
    Find,
    Search,
    Substitute,
    Replace,
    Value,
};

// The function of that (upper-case) name, "_XLFN.CONCAT" as files write it
// too, or nullopt for one not evaluated here.
std::optional<Function> functionNamed(std::u16string_view name);

enum class Operator {
    Range,        // ":"
    Intersection, // " "
    Union,        // ","
    Negate,       // unary "-"
    Identity,     // unary "+"
    Percent,      // postfix "%"
    Power,
    Multiply,
    Divide,
    Add,
    Subtract,
    Concatenate, // "&"
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
};

struct Node {
    enum class Kind {
        Number,      // number
        Text,        // text, unescaped
        Boolean,     // boolean
        Error,       // error
        Reference,   // reference
        Name,        // text is the name, reference.sheet its sheet prefix if any
        Missing,     // an omitted argument: "IF(A1,,1)"
        Operation,   // op over children (one or two)
        Call,        // function (or text: the name, when not one of ours) over children
        Unsupported, // text says what
    };
    Kind kind = Kind::Missing;
    double number = 0.0;
    bool boolean = false;
    ErrorValue error = ErrorValue::NA;
    std::u16string text;
    RangeReference reference;
    Operator op = Operator::Add;
    std::optional<Function> function;
    std::vector<int> children; // indices of earlier nodes
};

class Formula {
public:
    // `formulaText` includes its "="; nullopt (with `error`) when tokenize refuses it.
    static std::optional<Formula> parse(std::u16string_view formulaText,
                                        FormulaError* error = nullptr);
    // From a token stream that tokenize() gave.
    static Formula fromTokens(const std::vector<Token>& tokens);

    const Node& node(int index) const { return m_nodes[static_cast<std::size_t>(index)]; }
    int root() const { return m_root; }

    // The tree fully parenthesised, for a developer: "=1+2*3" gives
    // "(1+(2*3))", "=-A1%" gives "((-A1)%)", "=SUM(A1:B2,)" gives "SUM(A1:B2,<missing>)".
    std::u16string structure() const;

private:
    friend class FormulaParser;
    std::vector<Node> m_nodes;
    int m_root = 0;
};

} // namespace quillet::formula
