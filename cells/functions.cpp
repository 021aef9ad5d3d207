// The worksheet functions the evaluator knows.

#include "cells/evaluator_internal.h"

#include "cells/text_functions.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillet::formula::detail {

namespace {

struct Arity {
    int min;
    int max;
};

Arity arity(Function function) {
    switch (function) {
    case Function::Sum:
    case Function::Average:
    case Function::Min:
    case Function::Max:
    case Function::Count:
    case Function::CountA:
    case Function::And:
    case Function::Or:
    case Function::Concatenate:
        return {1, 255};
    case Function::Concat:
        return {1, 253};
    case Function::If:
        return {2, 3};
    case Function::Not:
    case Function::Len:
    case Function::Upper:
    case Function::Lower:
    case Function::Proper:
    case Function::Trim:
    case Function::Value:
        return {1, 1};
    case Function::Left:
    case Function::Right:
        return {1, 2};
    case Function::Mid:
        return {3, 3};
    case Function::Find:
    case Function::Search:
        return {2, 3};
    case Function::Substitute:
        return {3, 4};
    case Function::Replace:
        return {4, 4};
    }
    return {0, 0};
}

// A count or position argument, truncated towards zero as a spreadsheet
// does; far-out values are clamped so that they stay far out.
long long whole(double value) {
    return static_cast<long long>(std::trunc(std::clamp(value, -1e15, 1e15)));
}

bool isRange(const Value& value) {
    return value.kind() == Value::Kind::Reference || value.kind() == Value::Kind::Array;
}

// The non-empty cells of a reference or array argument.
void visitRange(Evaluator& e, const Value& value, const CellVisitor& visit) {
    if (value.kind() == Value::Kind::Reference) {
        e.visitReference(value.referenceValue(), visit);
        return;
    }
    for (const auto& cell : value.arrayValue().values)
        if (!cell.isEmpty() && !visit(cell))
            return;
}

enum class Aggregate { Sum, Average, Min, Max, Count, CountA };

// Values typed into the call count as they convert (TRUE is 1, "2" is 2,
// an omitted argument 0); cells of a range count only when they hold a
// number. An error stops SUM, AVERAGE, MIN and MAX; COUNT skips it and
// COUNTA counts it.
Value aggregate(Evaluator& e, const Node& node, Aggregate kind) {
    double sum = 0.0;
    double best = 0.0;
    long long count = 0;
    auto take = [&](double x) {
        if (count == 0 || (kind == Aggregate::Min ? x < best : x > best))
            best = x;
        sum += x;
        ++count;
    };
    for (int argument : node.children) {
        Value value = e.eval(argument);
        if (isRange(value)) {
            visitRange(e, value, [&](const Value& cell) {
                switch (kind) {
                case Aggregate::CountA:
                    ++count;
                    break;
                case Aggregate::Count:
                    if (cell.kind() == Value::Kind::Number)
                        ++count;
                    break;
                default:
                    if (cell.isError())
                        fail(cell.errorValue());
                    if (cell.kind() == Value::Kind::Number)
                        take(cell.numberValue());
                    break;
                }
                return true;
            });
            continue;
        }
        if (value.isEmpty() && (kind == Aggregate::Count || kind == Aggregate::CountA))
            cannot(u"an omitted argument to COUNT or COUNTA");
        switch (kind) {
        case Aggregate::CountA:
            ++count;
            break;
        case Aggregate::Count:
            if (value.kind() == Value::Kind::Number || value.kind() == Value::Kind::Boolean) {
                ++count;
            } else if (value.kind() == Value::Kind::Text) {
                try {
                    e.textToNumber(value.textValue());
                    ++count;
                } catch (const ErrorResult&) {
                }
            }
            break;
        default:
            take(e.toNumber(value));
            break;
        }
    }
    switch (kind) {
    case Aggregate::Sum:
        return Value::number(sum);
    case Aggregate::Average:
        if (count == 0)
            return Value::error(ErrorValue::Div0);
        return Value::number(sum / static_cast<double>(count));
    case Aggregate::Min:
    case Aggregate::Max:
        return Value::number(best);
    case Aggregate::Count:
    case Aggregate::CountA:
        break;
    }
    return Value::number(static_cast<double>(count));
}

// AND and OR look at every argument, so an error anywhere is the result.
// Cells of a range count when they hold a number or a boolean.
Value logical(Evaluator& e, const Node& node, bool isAnd) {
    bool result = isAnd;
    bool any = false;
    auto take = [&](bool b) {
        result = isAnd ? (result && b) : (result || b);
        any = true;
    };
    for (int argument : node.children) {
        Value value = e.eval(argument);
        if (isRange(value)) {
            visitRange(e, value, [&](const Value& cell) {
                if (cell.isError())
                    fail(cell.errorValue());
                if (cell.kind() == Value::Kind::Number || cell.kind() == Value::Kind::Boolean)
                    take(e.toBoolean(cell));
                return true;
            });
            continue;
        }
        if (value.isEmpty())
            cannot(u"an omitted argument to AND or OR");
        take(e.toBoolean(value));
    }
    if (!any)
        return Value::error(ErrorValue::Value);
    return Value::boolean(result);
}

Value leftOrRight(Evaluator& e, const Node& node, bool left) {
    auto text = e.text(node.children[0]);
    long long count = node.children.size() > 1 ? whole(e.number(node.children[1])) : 1;
    if (count < 0)
        return Value::error(ErrorValue::Value);
    auto n =
        static_cast<std::size_t>(std::min<long long>(count, static_cast<long long>(text.size())));
    return Value::text(left ? text.substr(0, n) : text.substr(text.size() - n));
}

Value mid(Evaluator& e, const Node& node) {
    auto text = e.text(node.children[0]);
    long long start = whole(e.number(node.children[1]));
    long long count = whole(e.number(node.children[2]));
    if (start < 1 || count < 0)
        return Value::error(ErrorValue::Value);
    if (start > static_cast<long long>(text.size()))
        return Value::text(u"");
    return Value::text(text.substr(
        static_cast<std::size_t>(start - 1),
        static_cast<std::size_t>(std::min<long long>(count, static_cast<long long>(text.size())))));
}

Value trim(Evaluator& e, const Node& node) {
    auto text = e.text(node.children[0]);
    std::u16string out;
    bool pendingSpace = false;
    for (char16_t c : text) {
        if (c == u' ') {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += u' ';
        pendingSpace = false;
        out += c;
    }
    return Value::text(std::move(out));
}

Value concat(Evaluator& e, const Node& node) {
    std::u16string out;
    auto append = [&](const std::u16string& piece) {
        if (out.size() + piece.size() > kMaxTextLength)
            fail(ErrorValue::Value);
        out += piece;
    };
    for (int argument : node.children) {
        Value value = e.eval(argument);
        if (isRange(value)) {
            visitRange(e, value, [&](const Value& cell) {
                append(e.toText(cell));
                return true;
            });
        } else {
            append(e.toText(value));
        }
    }
    return Value::text(std::move(out));
}

Value concatenate(Evaluator& e, const Node& node) {
    std::u16string out;
    for (int argument : node.children) {
        out += e.text(argument);
        if (out.size() > kMaxTextLength)
            fail(ErrorValue::Value);
    }
    return Value::text(std::move(out));
}

// A SEARCH pattern: literal runs, in which "?" stands for any one unit,
// separated by "*" (any run, also an empty one); "~" makes the next
// "?", "*" or "~" literal.
struct SearchPattern {
    struct Unit {
        char16_t unit;
        bool any;
    };
    std::vector<std::vector<Unit>> pieces; // one more than there are "*"
};

SearchPattern searchPattern(std::u16string_view text) {
    SearchPattern pattern;
    pattern.pieces.emplace_back();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'~' && i + 1 < text.size() &&
            (text[i + 1] == u'?' || text[i + 1] == u'*' || text[i + 1] == u'~'))
            pattern.pieces.back().push_back({text[++i], false});
        else if (c == u'*')
            pattern.pieces.emplace_back();
        else
            pattern.pieces.back().push_back({c, c == u'?'});
    }
    return pattern;
}

bool pieceAt(const std::vector<SearchPattern::Unit>& piece, std::u16string_view text,
             std::size_t at) {
    if (at + piece.size() > text.size())
        return false;
    for (std::size_t k = 0; k < piece.size(); ++k)
        if (!piece[k].any && piece[k].unit != text[at + k])
            return false;
    return true;
}

std::size_t findPiece(const std::vector<SearchPattern::Unit>& piece, std::u16string_view text,
                      std::size_t from) {
    for (std::size_t at = from; at + piece.size() <= text.size(); ++at)
        if (pieceAt(piece, text, at))
            return at;
    return std::u16string_view::npos;
}

// Where the first match starts. The match is the first place the first piece
// fits, provided every later piece is found after it in turn: leftmost is
// best for each, and starting later only leaves less text for them. So
// this takes time proportional to the text times the pattern, whatever its stars.
std::size_t searchMatch(const SearchPattern& pattern, std::u16string_view text, std::size_t from) {
    const auto& first = pattern.pieces.front();
    std::size_t start = findPiece(first, text, from);
    if (start == std::u16string_view::npos || start >= text.size())
        return std::u16string_view::npos;
    std::size_t next = start + first.size();
    for (std::size_t k = 1; k < pattern.pieces.size(); ++k) {
        std::size_t at = findPiece(pattern.pieces[k], text, next);
        if (at == std::u16string_view::npos)
            return std::u16string_view::npos;
        next = at + pattern.pieces[k].size();
    }
    return start;
}

Value findOrSearch(Evaluator& e, const Node& node, bool search) {
    auto needle = e.text(node.children[0]);
    auto haystack = e.text(node.children[1]);
    long long start = node.children.size() > 2 ? whole(e.number(node.children[2])) : 1;
    if (!search) {
        const auto at = cells::findPosition(needle, haystack, start);
        return at ? Value::number(static_cast<double>(*at)) : Value::error(ErrorValue::Value);
    }
    if (start < 1 || start > static_cast<long long>(haystack.size()))
        return Value::error(ErrorValue::Value);
    const auto from = static_cast<std::size_t>(start - 1);
    if (needle.empty())
        return Value::number(static_cast<double>(start));
    for (char16_t& c : needle)
        c = e.lower(c);
    for (char16_t& c : haystack)
        c = e.lower(c);
    auto at = searchMatch(searchPattern(needle), haystack, from);
    if (at != std::u16string_view::npos)
        return Value::number(static_cast<double>(at + 1));
    return Value::error(ErrorValue::Value);
}

Value substitute(Evaluator& e, const Node& node) {
    auto text = e.text(node.children[0]);
    auto old = e.text(node.children[1]);
    auto replacement = e.text(node.children[2]);
    long long instance = 0; // every one
    if (node.children.size() > 3) {
        instance = whole(e.number(node.children[3]));
        if (instance < 1)
            return Value::error(ErrorValue::Value);
    }
    if (old.empty())
        return Value::text(std::move(text));
    std::u16string out;
    std::size_t at = 0;
    long long seen = 0;
    for (;;) {
        auto next = text.find(old, at);
        if (next == std::u16string::npos)
            break;
        ++seen;
        out.append(text, at, next - at);
        out += (instance == 0 || seen == instance) ? replacement : old;
        at = next + old.size();
        if (out.size() > kMaxTextLength)
            fail(ErrorValue::Value);
        if (seen == instance)
            break;
    }
    out.append(text, at, std::u16string::npos);
    return Value::text(checkedText(std::move(out)));
}

Value replace(Evaluator& e, const Node& node) {
    auto text = e.text(node.children[0]);
    long long start = whole(e.number(node.children[1]));
    long long count = whole(e.number(node.children[2]));
    auto replacement = e.text(node.children[3]);
    auto replaced = cells::replacedText(text, start, count, replacement);
    if (!replaced)
        return Value::error(ErrorValue::Value);
    return Value::text(checkedText(std::move(*replaced)));
}

Value value(Evaluator& e, const Node& node) {
    Value v = e.scalar(node.children[0]);
    switch (v.kind()) {
    case Value::Kind::Empty:
        return Value::number(0.0);
    case Value::Kind::Number:
    case Value::Kind::Error:
        return v;
    case Value::Kind::Text:
        return Value::number(e.textToNumber(v.textValue()));
    default:
        return Value::error(ErrorValue::Value);
    }
}

} // namespace

Value callFunction(Evaluator& e, const Node& node) {
    const Function function = *node.function;
    const auto given = static_cast<int>(node.children.size());
    const auto [min, max] = arity(function);
    if (given < min || given > max)
        cannot(u"wrong number of arguments to " + node.text);
    const auto& args = node.children;

    switch (function) {
    case Function::Sum:
        return aggregate(e, node, Aggregate::Sum);
    case Function::Average:
        return aggregate(e, node, Aggregate::Average);
    case Function::Min:
        return aggregate(e, node, Aggregate::Min);
    case Function::Max:
        return aggregate(e, node, Aggregate::Max);
    case Function::Count:
        return aggregate(e, node, Aggregate::Count);
    case Function::CountA:
        return aggregate(e, node, Aggregate::CountA);
    case Function::If:
        // Only the branch taken is evaluated: an error, or something this
        // evaluator does not do, in the other one does not matter.
        if (e.toBoolean(e.scalar(args[0])))
            return e.eval(args[1]);
        return args.size() > 2 ? e.eval(args[2]) : Value::boolean(false);
    case Function::And:
        return logical(e, node, true);
    case Function::Or:
        return logical(e, node, false);
    case Function::Not:
        return Value::boolean(!e.toBoolean(e.scalar(args[0])));
    case Function::Len:
        return Value::number(static_cast<double>(e.text(args[0]).size()));
    case Function::Left:
        return leftOrRight(e, node, true);
    case Function::Right:
        return leftOrRight(e, node, false);
    case Function::Mid:
        return mid(e, node);
    case Function::Upper:
    case Function::Lower: {
        auto text = e.text(args[0]);
        for (char16_t& c : text)
            c = function == Function::Upper ? e.upper(c) : e.lower(c);
        return Value::text(std::move(text));
    }
    case Function::Proper:
        return Value::text(e.proper(e.text(args[0])));
    case Function::Trim:
        return trim(e, node);
    case Function::Concat:
        return concat(e, node);
    case Function::Concatenate:
        return concatenate(e, node);
    case Function::Find:
        return findOrSearch(e, node, false);
    case Function::Search:
        return findOrSearch(e, node, true);
    case Function::Substitute:
        return substitute(e, node);
    case Function::Replace:
        return replace(e, node);
    case Function::Value:
        return value(e, node);
    }
    cannot(u"unknown function " + node.text);
}

} // namespace quillet::formula::detail
