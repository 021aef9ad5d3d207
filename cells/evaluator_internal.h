#pragma once

// Shared by evaluator.cpp and functions.cpp; not for use outside the evaluator.

#include "cells/evaluator.h"

#include <span>
#include <string>

namespace quillet::formula::detail {

// Thrown where the formula needs something this evaluator does not do; it
// ends the whole evaluation.
struct CannotEvaluate {
    std::u16string reason;
};

// Thrown by the coercions when an operand is, or turns into, an error value;
// the node being evaluated gives that error.
struct ErrorResult {
    ErrorValue error;
};

[[noreturn]] void cannot(std::u16string reason);
[[noreturn]] void fail(ErrorValue error);

// A spreadsheet's longest text; a longer result is #VALUE!.
inline constexpr std::size_t kMaxTextLength = 32767;
std::u16string checkedText(std::u16string text);

class Evaluator {
public:
    Evaluator(const Formula& formula, CellResolver& resolver, const CaseMapping& caseMapping)
        : m_formula(formula), m_resolver(resolver), m_case(caseMapping) {}

    // Any kind, references included; errors come back as values.
    Value eval(int index);
    // One value: a single-cell reference gives its cell's value (Empty for
    // an empty cell); a larger one cannot be evaluated.
    Value scalar(int index);
    Value deref(const Value& value);

    // The coercions throw ErrorResult for an error value or one that does not
    // convert, CannotEvaluate where the result would be a guess.
    double toNumber(const Value& value);
    std::u16string toText(const Value& value);
    bool toBoolean(const Value& value);
    double textToNumber(const std::u16string& text);

    double number(int index) { return toNumber(scalar(index)); }
    std::u16string text(int index) { return toText(scalar(index)); }

    // Every non-empty cell of the reference, in order, until visit returns
    // false. An exception thrown by visit is kept until the resolver has
    // returned, then rethrown.
    void visitReference(const RangeReference& reference, const CellVisitor& visit);

    // Simple case mappings; non-ASCII without a mapping cannot be evaluated.
    char16_t upper(char16_t c);
    char16_t lower(char16_t c);
    std::u16string proper(std::u16string_view text);

    // -1, 0, 1: numbers before texts before booleans, text without regard to
    // case. Without `ordering` only 0 or not 0 is wanted.
    int compare(const Value& a, const Value& b, bool ordering = true);

    CellResolver& resolver() { return m_resolver; }
    const Formula& formula() const { return m_formula; }

private:
    Value evalNode(const Node& node);
    Value operation(const Node& node);
    Value rangeOperation(Operator op, const Value& a, const Value& b);
    int compareTexts(const std::u16string& a, const std::u16string& b, bool ordering);

    const Formula& m_formula;
    CellResolver& m_resolver;
    const CaseMapping& m_case;
};

// The function call `node`, whose function is one of ours.
Value callFunction(Evaluator& evaluator, const Node& node);

} // namespace quillet::formula::detail
