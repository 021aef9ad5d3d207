#include "cells/evaluator.h"

#include "cells/ascii.h"

#include "cells/evaluator_internal.h"
#include "cells/proper.h"
#include "cells/typed.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillet::formula {

void CellResolver::visitCells(const std::optional<std::u16string>& sheet, const AreaRef& area,
                              const CellVisitor& visit) {
    for (int row = area.first.row; row <= area.last.row; ++row) {
        for (int column = area.first.column; column <= area.last.column; ++column) {
            Value value = cellValue(sheet, row, column);
            if (!value.isEmpty() && !visit(value))
                return;
        }
    }
}

bool CellResolver::isDefinedName(const std::optional<std::u16string>&, std::u16string_view) {
    return false;
}

namespace detail {

namespace {

// Sheets named alike, as far as can be told without the workbook: nullopt
// when one is the formula's own sheet and the other is named.
std::optional<bool> sameSheet(const std::optional<std::u16string>& a,
                              const std::optional<std::u16string>& b) {
    if (!a && !b)
        return true;
    if (!a || !b)
        return std::nullopt;
    if (equalsIgnoringAsciiCase(*a, *b))
        return true;
    bool ascii = std::all_of(a->begin(), a->end(), [](char16_t c) { return c < 0x80; }) &&
                 std::all_of(b->begin(), b->end(), [](char16_t c) { return c < 0x80; });
    if (ascii)
        return false;
    return std::nullopt;
}

// Significant digits of a number's shortest text ("1.5E-07" has 2).
int significantDigits(std::u16string_view text) {
    auto end = text.find(u'E');
    std::u16string digits;
    for (char16_t c : text.substr(0, end))
        if (isDigit(c))
            digits += c;
    auto first = digits.find_first_not_of(u'0');
    if (first == std::u16string::npos)
        return 0;
    auto last = digits.find_last_not_of(u'0');
    return static_cast<int>(last - first + 1);
}

AreaRef boundingBox(const AreaRef& a, const AreaRef& b) {
    AreaRef out = a;
    if (b.first.row < out.first.row)
        out.first.row = b.first.row, out.first.absRow = b.first.absRow;
    if (b.first.column < out.first.column)
        out.first.column = b.first.column, out.first.absColumn = b.first.absColumn;
    if (b.last.row > out.last.row)
        out.last.row = b.last.row, out.last.absRow = b.last.absRow;
    if (b.last.column > out.last.column)
        out.last.column = b.last.column, out.last.absColumn = b.last.absColumn;
    return out;
}

} // namespace

void cannot(std::u16string reason) {
    throw CannotEvaluate{std::move(reason)};
}

void fail(ErrorValue error) {
    throw ErrorResult{error};
}

std::u16string checkedText(std::u16string text) {
    if (text.size() > kMaxTextLength)
        fail(ErrorValue::Value);
    return text;
}

Value Evaluator::eval(int index) {
    try {
        return evalNode(m_formula.node(index));
    } catch (const ErrorResult& error) {
        return Value::error(error.error);
    }
}

Value Evaluator::scalar(int index) {
    return deref(eval(index));
}

Value Evaluator::deref(const Value& value) {
    if (value.kind() == Value::Kind::Array)
        cannot(u"an array where one value is wanted");
    if (value.kind() != Value::Kind::Reference)
        return value;
    const auto& reference = value.referenceValue();
    if (!reference.isSingleCell())
        cannot(u"a range of several cells where one value is wanted");
    const auto& cell = reference.areas.front().first;
    Value cellValue = m_resolver.cellValue(reference.sheet, cell.row, cell.column);
    if (cellValue.kind() == Value::Kind::Array || cellValue.kind() == Value::Kind::Reference)
        return Value::error(ErrorValue::Value);
    return cellValue;
}

double Evaluator::textToNumber(const std::u16string& text) {
    if (auto number = parseNumber(text))
        return *number;
    std::u16string_view view(text);
    while (!view.empty() && view.back() == u' ')
        view.remove_suffix(1);
    if (!view.empty() && view.back() == u'%') {
        if (auto number = parseNumber(view.substr(0, view.size() - 1)))
            return *number / 100.0;
    }
    if (std::any_of(text.begin(), text.end(), isDigit))
        cannot(u"text that may read as a number in a spreadsheet's own way");
    fail(ErrorValue::Value);
}

double Evaluator::toNumber(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Empty:
        return 0.0;
    case Value::Kind::Number:
        return value.numberValue();
    case Value::Kind::Boolean:
        return value.booleanValue() ? 1.0 : 0.0;
    case Value::Kind::Text:
        return textToNumber(value.textValue());
    case Value::Kind::Error:
        fail(value.errorValue());
    case Value::Kind::Array:
    case Value::Kind::Reference:
        break;
    }
    return toNumber(deref(value));
}

std::u16string Evaluator::toText(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Empty:
        return u"";
    case Value::Kind::Number: {
        auto text = numberText(value.numberValue());
        if (significantDigits(text) > 15)
            cannot(u"a number with more digits than a spreadsheet shows in text");
        return text;
    }
    case Value::Kind::Boolean:
        return value.booleanValue() ? u"TRUE" : u"FALSE";
    case Value::Kind::Text:
        return value.textValue();
    case Value::Kind::Error:
        fail(value.errorValue());
    case Value::Kind::Array:
    case Value::Kind::Reference:
        break;
    }
    return toText(deref(value));
}

bool Evaluator::toBoolean(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Empty:
        return false;
    case Value::Kind::Number:
        return value.numberValue() != 0.0;
    case Value::Kind::Boolean:
        return value.booleanValue();
    case Value::Kind::Text:
        if (equalsIgnoringAsciiCase(value.textValue(), u"TRUE"))
            return true;
        if (equalsIgnoringAsciiCase(value.textValue(), u"FALSE"))
            return false;
        fail(ErrorValue::Value);
    case Value::Kind::Error:
        fail(value.errorValue());
    case Value::Kind::Array:
    case Value::Kind::Reference:
        break;
    }
    return toBoolean(deref(value));
}

void Evaluator::visitReference(const RangeReference& reference, const CellVisitor& visit) {
    std::exception_ptr thrown;
    for (const auto& area : reference.areas) {
        m_resolver.visitCells(reference.sheet, area, [&](const Value& value) {
            try {
                return visit(value);
            } catch (...) {
                thrown = std::current_exception();
                return false;
            }
        });
        if (thrown)
            std::rethrow_exception(thrown);
    }
}

char16_t Evaluator::upper(char16_t c) {
    if (m_case.upper)
        return m_case.upper(c);
    if (c >= 0x80)
        cannot(u"case mapping of non-ASCII text");
    return asciiUpper(c);
}

char16_t Evaluator::lower(char16_t c) {
    if (m_case.lower)
        return m_case.lower(c);
    if (c >= 0x80)
        cannot(u"case mapping of non-ASCII text");
    return asciiLower(c);
}

std::u16string Evaluator::proper(std::u16string_view text) {
    if (m_case.proper)
        return m_case.proper(text);
    // On ASCII the host's PROPER is the same in every host; past it, only
    // the host knows its letters.
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x80; }))
        cannot(u"case mapping of non-ASCII text");
    return cells::properCase(text);
}

int Evaluator::compareTexts(const std::u16string& a, const std::u16string& b, bool ordering) {
    if (a == b)
        return 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        char16_t x = lower(a[i]), y = lower(b[i]);
        if (x == y)
            continue;
        if (!ordering)
            return 1;
        auto plain = [](char16_t c) {
            return c == u' ' || isDigit(c) || isAsciiLetter(c);
        };
        if (!plain(x) || !plain(y))
            cannot(u"ordering of texts that differ in punctuation or non-ASCII letters");
        return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int Evaluator::compare(const Value& a, const Value& b, bool ordering) {
    if (a.isError())
        fail(a.errorValue());
    if (b.isError())
        fail(b.errorValue());
    // An empty cell compares as the other side's kind would be when empty.
    auto blankLike = [](const Value& other) {
        switch (other.kind()) {
        case Value::Kind::Text:
            return Value::text(u"");
        case Value::Kind::Boolean:
            return Value::boolean(false);
        default:
            return Value::number(0.0);
        }
    };
    if (a.isEmpty() && b.isEmpty())
        return 0;
    if (a.isEmpty())
        return compare(blankLike(b), b, ordering);
    if (b.isEmpty())
        return compare(a, blankLike(a), ordering);
    auto rank = [](const Value& v) {
        switch (v.kind()) {
        case Value::Kind::Number:
            return 0;
        case Value::Kind::Text:
            return 1;
        default:
            return 2;
        }
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b) ? -1 : 1;
    switch (a.kind()) {
    case Value::Kind::Number: {
        double x = a.numberValue(), y = b.numberValue();
        if (x == y)
            return 0;
        if (std::fabs(x - y) <= 1e-14 * std::max(std::fabs(x), std::fabs(y)))
            cannot(u"comparison of numbers that differ only past 15 digits");
        return x < y ? -1 : 1;
    }
    case Value::Kind::Text:
        return compareTexts(a.textValue(), b.textValue(), ordering);
    case Value::Kind::Boolean:
        return a.booleanValue() == b.booleanValue() ? 0 : (a.booleanValue() ? 1 : -1);
    default:
        fail(ErrorValue::Value);
    }
}

Value Evaluator::evalNode(const Node& node) {
    switch (node.kind) {
    case Node::Kind::Number:
        return Value::number(node.number);
    case Node::Kind::Text:
        return Value::text(node.text);
    case Node::Kind::Boolean:
        return Value::boolean(node.boolean);
    case Node::Kind::Error:
        return Value::error(node.error);
    case Node::Kind::Reference:
        if (node.reference.sheet && !m_resolver.sheetExists(node.reference.sheet))
            return Value::error(ErrorValue::Ref);
        return Value::reference(node.reference);
    case Node::Kind::Name:
        if (m_resolver.isDefinedName(node.reference.sheet, node.text))
            cannot(u"defined name " + node.text);
        return Value::error(ErrorValue::Name);
    case Node::Kind::Missing:
        return Value();
    case Node::Kind::Operation:
        return operation(node);
    case Node::Kind::Call:
        if (!node.function)
            cannot(u"unknown function " + node.text);
        return callFunction(*this, node);
    case Node::Kind::Unsupported:
        cannot(node.text);
    }
    return Value();
}

Value Evaluator::rangeOperation(Operator op, const Value& a, const Value& b) {
    if (a.isError())
        return a;
    if (b.isError())
        return b;
    if (a.kind() != Value::Kind::Reference || b.kind() != Value::Kind::Reference)
        return Value::error(ErrorValue::Value);
    const auto& x = a.referenceValue();
    const auto& y = b.referenceValue();
    auto same = sameSheet(x.sheet, y.sheet);
    if (!same)
        cannot(u"references that may or may not be on one sheet");
    if (!*same)
        return Value::error(ErrorValue::Value);
    RangeReference out;
    out.sheet = x.sheet;
    switch (op) {
    case Operator::Range: {
        AreaRef box = x.areas.front();
        for (const auto& area : x.areas)
            box = boundingBox(box, area);
        for (const auto& area : y.areas)
            box = boundingBox(box, area);
        out.areas.push_back(box);
        break;
    }
    case Operator::Union:
        out.areas = x.areas;
        out.areas.insert(out.areas.end(), y.areas.begin(), y.areas.end());
        break;
    default: {
        if (x.areas.size() != 1 || y.areas.size() != 1)
            cannot(u"intersection of several areas");
        const auto& p = x.areas.front();
        const auto& q = y.areas.front();
        AreaRef cut;
        cut.first.row = std::max(p.first.row, q.first.row);
        cut.first.column = std::max(p.first.column, q.first.column);
        cut.last.row = std::min(p.last.row, q.last.row);
        cut.last.column = std::min(p.last.column, q.last.column);
        if (cut.first.row > cut.last.row || cut.first.column > cut.last.column)
            return Value::error(ErrorValue::Null);
        out.areas.push_back(cut);
        break;
    }
    }
    return Value::reference(std::move(out));
}

Value Evaluator::operation(const Node& node) {
    if (node.op == Operator::Range || node.op == Operator::Union ||
        node.op == Operator::Intersection)
        return rangeOperation(node.op, eval(node.children[0]), eval(node.children[1]));
    if (node.children.size() == 1) {
        Value operand = scalar(node.children[0]);
        switch (node.op) {
        case Operator::Negate:
            return Value::number(-toNumber(operand));
        case Operator::Percent:
            return Value::number(toNumber(operand) / 100.0);
        default: // unary "+" changes nothing, not even text
            return operand;
        }
    }
    Value a = scalar(node.children[0]);
    Value b = scalar(node.children[1]);
    switch (node.op) {
    case Operator::Concatenate: {
        auto left = toText(a);
        return Value::text(checkedText(left + toText(b)));
    }
    case Operator::Equal:
        return Value::boolean(compare(a, b, false) == 0);
    case Operator::NotEqual:
        return Value::boolean(compare(a, b, false) != 0);
    case Operator::Less:
        return Value::boolean(compare(a, b) < 0);
    case Operator::Greater:
        return Value::boolean(compare(a, b) > 0);
    case Operator::LessEqual:
        return Value::boolean(compare(a, b) <= 0);
    case Operator::GreaterEqual:
        return Value::boolean(compare(a, b) >= 0);
    default:
        break;
    }
    const double x = toNumber(a);
    const double y = toNumber(b);
    switch (node.op) {
    case Operator::Add:
        return Value::number(x + y);
    case Operator::Subtract:
        return Value::number(x - y);
    case Operator::Multiply:
        return Value::number(x * y);
    case Operator::Divide:
        if (y == 0.0)
            return Value::error(ErrorValue::Div0);
        return Value::number(x / y);
    case Operator::Power:
        if (x == 0.0 && y == 0.0)
            return Value::error(ErrorValue::Num);
        if (x == 0.0 && y < 0.0)
            return Value::error(ErrorValue::Div0);
        if (x < 0.0 && y != std::trunc(y))
            return Value::error(ErrorValue::Num);
        return Value::number(std::pow(x, y));
    default:
        break;
    }
    fail(ErrorValue::Value);
}

} // namespace detail

Evaluation evaluate(const Formula& formula, CellResolver& resolver,
                    const CaseMapping& caseMapping) {
    Evaluation out;
    try {
        detail::Evaluator evaluator(formula, resolver, caseMapping);
        Value value = evaluator.scalar(formula.root());
        out.value = value.isEmpty() ? Value::number(0.0) : std::move(value);
        out.evaluated = true;
    } catch (const detail::CannotEvaluate& reason) {
        out.value = Value();
        out.reason = reason.reason;
    } catch (const detail::ErrorResult& error) {
        // Only the top-level dereference can get here.
        out.value = Value::error(error.error);
        out.evaluated = true;
    }
    return out;
}

CellContent shownResult(const Evaluation& evaluation, const std::optional<CellContent>& cached) {
    if (evaluation.evaluated)
        return resultContent(evaluation.value);
    if (cached && cached->kind() != CellContent::Kind::Formula)
        return *cached;
    return CellContent::error(ErrorValue::Name);
}

std::optional<ValueArray> materialise(const RangeReference& reference, CellResolver& resolver) {
    if (reference.areas.size() != 1 || !resolver.sheetExists(reference.sheet))
        return std::nullopt;
    const auto& area = reference.areas.front();
    if (static_cast<long long>(area.rowCount()) * area.columnCount() > kMaxMaterialisedCells)
        return std::nullopt;
    ValueArray array;
    array.rows = area.rowCount();
    array.columns = area.columnCount();
    array.values.reserve(static_cast<std::size_t>(array.rows) *
                         static_cast<std::size_t>(array.columns));
    for (int row = area.first.row; row <= area.last.row; ++row)
        for (int column = area.first.column; column <= area.last.column; ++column)
            array.values.push_back(resolver.cellValue(reference.sheet, row, column));
    return array;
}

} // namespace quillet::formula
