#include "cells/expression.h"

#include "cells/a1.h"
#include "cells/typed.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quillet::formula {

namespace {

// Deeper trees are left unevaluated rather than risking the stack.
constexpr int kMaxDepth = 1000;

struct FunctionName {
    std::u16string_view name;
    Function function;
};

constexpr std::array<FunctionName, 25> kFunctions = {{
    {u"SUM", Function::Sum},
    {u"AVERAGE", Function::Average},
    {u"MIN", Function::Min},
    {u"MAX", Function::Max},
    {u"COUNT", Function::Count},
    {u"COUNTA", Function::CountA},
    {u"IF", Function::If},
    {u"AND", Function::And},
    {u"OR", Function::Or},
    {u"NOT", Function::Not},
    {u"LEN", Function::Len},
    {u"LEFT", Function::Left},
    {u"RIGHT", Function::Right},
    {u"MID", Function::Mid},
    {u"UPPER", Function::Upper},
    {u"LOWER", Function::Lower},
    {u"PROPER", Function::Proper},
    {u"TRIM", Function::Trim},
    {u"CONCAT", Function::Concat},
    {u"CONCATENATE", Function::Concatenate},
    {u"FIND", Function::Find},
    {u"SEARCH", Function::Search},
    {u"SUBSTITUTE", Function::Substitute},
    {u"REPLACE", Function::Replace},
    {u"VALUE", Function::Value},
}};

std::u16string_view functionText(Function function) {
    for (const auto& entry : kFunctions)
        if (entry.function == function)
            return entry.name;
    return u"?";
}

std::u16string_view operatorText(Operator op) {
    switch (op) {
    case Operator::Range:
        return u":";
    case Operator::Intersection:
        return u" ";
    case Operator::Union:
        return u",";
    case Operator::Negate:
    case Operator::Subtract:
        return u"-";
    case Operator::Identity:
    case Operator::Add:
        return u"+";
    case Operator::Percent:
        return u"%";
    case Operator::Power:
        return u"^";
    case Operator::Multiply:
        return u"*";
    case Operator::Divide:
        return u"/";
    case Operator::Concatenate:
        return u"&";
    case Operator::Equal:
        return u"=";
    case Operator::NotEqual:
        return u"<>";
    case Operator::Less:
        return u"<";
    case Operator::Greater:
        return u">";
    case Operator::LessEqual:
        return u"<=";
    case Operator::GreaterEqual:
        return u">=";
    }
    return u"?";
}

struct InfixInfo {
    Operator op;
    int precedence;
};

std::optional<InfixInfo> infix(const Token& token) {
    if (token.kind == TokenKind::Intersection)
        return InfixInfo{Operator::Intersection, 9};
    if (token.kind != TokenKind::InfixOperator)
        return std::nullopt;
    static constexpr std::pair<std::u16string_view, InfixInfo> table[] = {
        {u"=", {Operator::Equal, 1}},       {u"<>", {Operator::NotEqual, 1}},
        {u"<", {Operator::Less, 1}},        {u">", {Operator::Greater, 1}},
        {u"<=", {Operator::LessEqual, 1}},  {u">=", {Operator::GreaterEqual, 1}},
        {u"&", {Operator::Concatenate, 2}}, {u"+", {Operator::Add, 3}},
        {u"-", {Operator::Subtract, 3}},    {u"*", {Operator::Multiply, 4}},
        {u"/", {Operator::Divide, 4}},      {u"^", {Operator::Power, 5}},
        {u",", {Operator::Union, 8}},       {u":", {Operator::Range, 10}},
    };
    for (const auto& [text, info] : table)
        if (token.text == text)
            return info;
    return std::nullopt;
}

constexpr int kPercentPrecedence = 6;
// A sign applies to everything that binds tighter than it: union,
// intersection and range.
constexpr int kSignOperandPrecedence = 8;

struct Prefix {
    std::optional<std::u16string> book;
    std::optional<std::u16string> sheet;
    bool spansSheets = false;
    std::u16string_view rest;
};

// Splits "Sheet1!", "'My Sheet'!", "[Book]Sheet!", "S1:S3!" off a token's
// text; the tokenizer has checked the shape already.
Prefix splitPrefix(std::u16string_view text) {
    Prefix prefix;
    std::u16string name;
    std::size_t i = 0;
    if (!text.empty() && text[0] == u'\'') {
        for (i = 1; i < text.size(); ++i) {
            if (text[i] == u'\'') {
                if (i + 1 < text.size() && text[i + 1] == u'\'') {
                    name += u'\'';
                    ++i;
                    continue;
                }
                break;
            }
            name += text[i];
        }
        if (i + 1 >= text.size() || text[i + 1] != u'!') {
            prefix.rest = text;
            return prefix;
        }
        prefix.rest = text.substr(i + 2);
    } else {
        auto bang = text.find(u'!');
        if (bang == std::u16string_view::npos) {
            prefix.rest = text;
            return prefix;
        }
        name = std::u16string(text.substr(0, bang));
        prefix.rest = text.substr(bang + 1);
    }
    if (!name.empty() && name[0] == u'[') {
        auto close = name.find(u']');
        if (close != std::u16string::npos) {
            prefix.book = name.substr(1, close - 1);
            name = name.substr(close + 1);
        }
    }
    // No sheet name holds ":", so one in a prefix spans several sheets.
    prefix.spansSheets = name.find(u':') != std::u16string::npos;
    prefix.sheet = std::move(name);
    return prefix;
}

std::u16string unquoteString(std::u16string_view literal) {
    std::u16string out;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        out += literal[i];
        if (literal[i] == u'"')
            ++i;
    }
    return out;
}

} // namespace

std::optional<Function> functionNamed(std::u16string_view name) {
    // Files name the functions newer than their format with this prefix.
    constexpr std::u16string_view future = u"_XLFN.";
    if (name.substr(0, future.size()) == future)
        name.remove_prefix(future.size());
    for (const auto& entry : kFunctions)
        if (entry.name == name)
            return entry.function;
    return std::nullopt;
}

// GCC 12 under the sanitizers takes the empty optional sheet name of a node
// being moved for uninitialised (a known false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

class FormulaParser {
public:
    explicit FormulaParser(const std::vector<Token>& tokens) {
        for (const auto& token : tokens)
            if (token.kind != TokenKind::Whitespace)
                m_tokens.push_back(&token);
    }

    Formula run() {
        try {
            m_formula.m_root = expression(0);
            if (m_i != m_tokens.size())
                throw Refused{u"unexpected token"};
        } catch (const Refused& refused) {
            m_formula.m_nodes.clear();
            m_formula.m_root = unsupported(refused.reason);
        }
        if (maxDepth() > kMaxDepth) {
            m_formula.m_nodes.clear();
            m_formula.m_root = unsupported(u"formula nested too deeply");
        }
        return std::move(m_formula);
    }

private:
    struct Refused {
        std::u16string reason;
    };

    const Token* peek() const { return m_i < m_tokens.size() ? m_tokens[m_i] : nullptr; }

    int add(Node node) {
        m_formula.m_nodes.push_back(std::move(node));
        return static_cast<int>(m_formula.m_nodes.size() - 1);
    }

    int unsupported(std::u16string reason) {
        Node node;
        node.kind = Node::Kind::Unsupported;
        node.text = std::move(reason);
        return add(std::move(node));
    }

    int missingArgument() {
        Node node;
        node.kind = Node::Kind::Missing;
        return add(std::move(node));
    }

    int operation(Operator op, std::vector<int> children) {
        Node node;
        node.kind = Node::Kind::Operation;
        node.op = op;
        node.children = std::move(children);
        return add(std::move(node));
    }

    int maxDepth() const {
        const auto& nodes = m_formula.m_nodes;
        std::vector<int> depth(nodes.size(), 1);
        int deepest = 0;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            for (int child : nodes[k].children)
                depth[k] = std::max(depth[k], depth[static_cast<std::size_t>(child)] + 1);
            deepest = std::max(deepest, depth[k]);
        }
        return deepest;
    }

    int expression(int minPrecedence) {
        if (++m_depth > kMaxDepth)
            throw Refused{u"formula nested too deeply"};
        int left = unary();
        for (;;) {
            const Token* t = peek();
            if (!t)
                break;
            if (t->kind == TokenKind::PostfixOperator) {
                if (kPercentPrecedence < minPrecedence)
                    break;
                ++m_i;
                left = operation(Operator::Percent, {left});
                continue;
            }
            auto info = infix(*t);
            if (!info || info->precedence < minPrecedence)
                break;
            ++m_i;
            int right = expression(info->precedence + 1);
            left = operation(info->op, {left, right});
        }
        --m_depth;
        return left;
    }

    int unary() {
        const Token* t = peek();
        if (t && t->kind == TokenKind::PrefixOperator) {
            ++m_i;
            int operand = expression(kSignOperandPrecedence);
            return operation(t->text == u"-" ? Operator::Negate : Operator::Identity, {operand});
        }
        return primary();
    }

    int primary() {
        const Token* t = peek();
        if (!t)
            throw Refused{u"missing operand"};
        ++m_i;
        Node node;
        switch (t->kind) {
        case TokenKind::Number:
            node.kind = Node::Kind::Number;
            node.number = parseNumber(t->text).value_or(0.0);
            if (!parseNumber(t->text))
                return unsupported(u"number out of range");
            return add(std::move(node));
        case TokenKind::String:
            node.kind = Node::Kind::Text;
            node.text = unquoteString(t->text);
            return add(std::move(node));
        case TokenKind::Boolean:
            node.kind = Node::Kind::Boolean;
            node.boolean = t->text == u"TRUE";
            return add(std::move(node));
        case TokenKind::Error: {
            // "Sheet1!#REF!" is #REF! whatever the sheet.
            auto bang = t->text.rfind(u'#');
            node.kind = Node::Kind::Error;
            node.error = parseErrorLiteral(std::u16string_view(t->text).substr(bang))
                             .value_or(ErrorValue::Ref);
            return add(std::move(node));
        }
        case TokenKind::Array:
            return unsupported(u"array constant");
        case TokenKind::Reference:
            return reference(*t);
        case TokenKind::Name: {
            auto prefix = splitPrefix(t->text);
            if (prefix.book || prefix.spansSheets)
                return unsupported(u"name in another workbook or across sheets");
            node.kind = Node::Kind::Name;
            node.text = std::u16string(prefix.rest);
            node.reference.sheet = prefix.sheet;
            return add(std::move(node));
        }
        case TokenKind::Function:
            return call(*t);
        case TokenKind::OpenParen: {
            int inner = expression(0);
            expect(TokenKind::CloseParen);
            return inner;
        }
        default:
            throw Refused{u"missing operand"};
        }
    }

    void expect(TokenKind kind) {
        const Token* t = peek();
        if (!t || t->kind != kind)
            throw Refused{u"unexpected token"};
        ++m_i;
    }

    int reference(const Token& t) {
        auto prefix = splitPrefix(t.text);
        if (prefix.book)
            return unsupported(u"reference to another workbook");
        if (prefix.spansSheets)
            return unsupported(u"reference across sheets");
        auto area = parseArea(prefix.rest);
        if (!area)
            return unsupported(u"unreadable reference");
        Node node;
        node.kind = Node::Kind::Reference;
        node.reference.sheet = std::move(prefix.sheet);
        node.reference.areas.push_back(*area);
        return add(std::move(node));
    }

    int call(const Token& name) {
        expect(TokenKind::OpenParen);
        std::vector<int> arguments;
        const Token* t = peek();
        if (t && t->kind == TokenKind::CloseParen) {
            ++m_i;
        } else {
            for (;;) {
                t = peek();
                if (t &&
                    (t->kind == TokenKind::ArgumentSeparator || t->kind == TokenKind::CloseParen)) {
                    arguments.push_back(missingArgument());
                } else {
                    arguments.push_back(expression(0));
                }
                t = peek();
                if (!t)
                    throw Refused{u"missing closing parenthesis"};
                ++m_i;
                if (t->kind == TokenKind::CloseParen)
                    break;
                if (t->kind != TokenKind::ArgumentSeparator)
                    throw Refused{u"unexpected token"};
            }
        }
        Node node;
        node.kind = Node::Kind::Call;
        node.function = functionNamed(name.text);
        node.text = name.text;
        node.children = std::move(arguments);
        return add(std::move(node));
    }

    std::vector<const Token*> m_tokens;
    std::size_t m_i = 0;
    int m_depth = 0;
    Formula m_formula;
};

#pragma GCC diagnostic pop

std::optional<Formula> Formula::parse(std::u16string_view formulaText, FormulaError* error) {
    auto tokens = tokenize(formulaText, error);
    if (!tokens)
        return std::nullopt;
    return fromTokens(*tokens);
}

Formula Formula::fromTokens(const std::vector<Token>& tokens) {
    return FormulaParser(tokens).run();
}

namespace {

void describe(const Formula& formula, int index, std::u16string& out) {
    const Node& node = formula.node(index);
    switch (node.kind) {
    case Node::Kind::Number:
        out += numberText(node.number);
        return;
    case Node::Kind::Text:
        out += u'"';
        for (char16_t c : node.text) {
            out += c;
            if (c == u'"')
                out += c;
        }
        out += u'"';
        return;
    case Node::Kind::Boolean:
        out += node.boolean ? u"TRUE" : u"FALSE";
        return;
    case Node::Kind::Error:
        out += errorText(node.error);
        return;
    case Node::Kind::Reference:
    case Node::Kind::Name:
        if (node.reference.sheet)
            out += formatPrefix(u"", *node.reference.sheet);
        if (node.kind == Node::Kind::Name)
            out += node.text;
        else
            out += formatArea(node.reference.areas.front());
        return;
    case Node::Kind::Missing:
        out += u"<missing>";
        return;
    case Node::Kind::Unsupported:
        out += u"<unsupported: " + node.text + u">";
        return;
    case Node::Kind::Call:
        out += node.function ? std::u16string(functionText(*node.function)) : node.text;
        out += u'(';
        for (std::size_t k = 0; k < node.children.size(); ++k) {
            if (k)
                out += u',';
            describe(formula, node.children[k], out);
        }
        out += u')';
        return;
    case Node::Kind::Operation:
        out += u'(';
        if (node.children.size() == 1) {
            if (node.op != Operator::Percent)
                out += operatorText(node.op);
            describe(formula, node.children[0], out);
            if (node.op == Operator::Percent)
                out += u'%';
        } else {
            describe(formula, node.children[0], out);
            out += operatorText(node.op);
            describe(formula, node.children[1], out);
        }
        out += u')';
        return;
    }
}

} // namespace

std::u16string Formula::structure() const {
    std::u16string out;
    if (!m_nodes.empty())
        describe(*this, m_root, out);
    return out;
}

} // namespace quillet::formula
