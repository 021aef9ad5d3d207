#include "cells/tokenizer.h"

#include "cells/ascii.h"

#include "cells/a1.h"
#include "cells/cell_content.h"

#include <algorithm>

namespace quillet::formula {

namespace {

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\n' || c == u'\r';
}

// Characters that may make up a name, a function name, a reference or an
// unquoted sheet name; which of them a word is gets decided afterwards.
bool isWordChar(char16_t c) {
    return isAsciiLetter(c) || isDigit(c) || c == u'_' || c == u'.' || c == u'\\' || c == u'?' ||
           c == u'$' || c >= 0x80;
}
bool isWordStart(char16_t c) {
    return isAsciiLetter(c) || c == u'_' || c == u'\\' || c == u'$' || c >= 0x80;
}

std::u16string upper(std::u16string_view text) {
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiUpper);
    return out;
}

bool isName(std::u16string_view word) {
    if (word.empty() || isDigit(word[0]) || word[0] == u'.' || word[0] == u'?')
        return false;
    return word.find(u'$') == std::u16string_view::npos;
}

bool isUnquotedSheetName(std::u16string_view word) {
    return !word.empty() && !isDigit(word[0]) && std::all_of(word.begin(), word.end(), [](auto c) {
        return isAsciiLetter(c) || isDigit(c) || c == u'_' || c == u'.' || c >= 0x80;
    });
}

std::optional<bool> booleanWord(std::u16string_view word) {
    if (equalsIgnoringAsciiCase(word, u"TRUE"))
        return true;
    if (equalsIgnoringAsciiCase(word, u"FALSE"))
        return false;
    return std::nullopt;
}

class Lexer {
public:
    explicit Lexer(std::u16string_view formula) : m_s(formula), m_i(1) {}

    bool run() {
        while (m_i < m_s.size()) {
            if (!next())
                return false;
        }
        return true;
    }

    std::vector<Token>& tokens() { return m_tokens; }
    const FormulaError& error() const { return m_error; }

private:
    bool fail(size_t position, std::u16string detail) {
        m_error = {position, std::move(detail)};
        return false;
    }

    void emit(TokenKind kind, std::u16string text, size_t position) {
        m_tokens.push_back({kind, std::move(text), position});
    }

    char16_t at(size_t i) const { return i < m_s.size() ? m_s[i] : u'\0'; }

    size_t wordEnd(size_t from) const {
        while (from < m_s.size() && isWordChar(m_s[from]))
            ++from;
        return from;
    }

    // An error literal at `from`, in any case; its length, or 0.
    size_t errorLiteralAt(size_t from) const {
        for (auto value : {ErrorValue::Null, ErrorValue::Div0, ErrorValue::Value, ErrorValue::Ref,
                           ErrorValue::Name, ErrorValue::Num, ErrorValue::NA}) {
            auto text = errorText(value);
            if (from + text.size() <= m_s.size() &&
                equalsIgnoringAsciiCase(m_s.substr(from, text.size()), text))
                return text.size();
        }
        return 0;
    }

    bool next() {
        const size_t start = m_i;
        const char16_t c = m_s[m_i];
        if (isSpace(c)) {
            while (m_i < m_s.size() && isSpace(m_s[m_i]))
                ++m_i;
            emit(TokenKind::Whitespace, std::u16string(m_s.substr(start, m_i - start)), start);
            return true;
        }
        if (c == u'"')
            return string();
        if (c == u'#') {
            size_t length = errorLiteralAt(m_i);
            if (length == 0)
                return fail(m_i, u"unknown error literal");
            emit(TokenKind::Error, upper(m_s.substr(m_i, length)), start);
            m_i += length;
            return true;
        }
        if (c == u'{')
            return array();
        if (isDigit(c) || (c == u'.' && isDigit(at(m_i + 1))))
            return numberOrRows();
        if (c == u'\'')
            return quotedPrefix();
        if (c == u'[')
            return bookPrefix();
        if (isWordStart(c))
            return word();
        return op();
    }

    bool string() {
        const size_t start = m_i;
        ++m_i;
        for (;;) {
            if (m_i >= m_s.size())
                return fail(start, u"unterminated string");
            if (m_s[m_i] == u'"') {
                if (at(m_i + 1) == u'"') {
                    m_i += 2;
                    continue;
                }
                ++m_i;
                break;
            }
            ++m_i;
        }
        emit(TokenKind::String, std::u16string(m_s.substr(start, m_i - start)), start);
        return true;
    }

    // Digits with an optional fraction and exponent, kept as typed.
    size_t numberEnd(size_t i) const {
        while (isDigit(at(i)))
            ++i;
        if (at(i) == u'.') {
            ++i;
            while (isDigit(at(i)))
                ++i;
        }
        if (at(i) == u'e' || at(i) == u'E') {
            size_t j = i + 1;
            if (at(j) == u'+' || at(j) == u'-')
                ++j;
            if (isDigit(at(j))) {
                while (isDigit(at(j)))
                    ++j;
                i = j;
            }
        }
        return i;
    }

    bool numberOrRows() {
        const size_t start = m_i;
        size_t end = numberEnd(m_i);
        auto digitsEnd = start;
        while (isDigit(at(digitsEnd)))
            ++digitsEnd;
        // "1:3" and "2:$5" are whole rows, not numbers.
        if (digitsEnd == end && at(end) == u':') {
            size_t j = end + 1;
            if (at(j) == u'$')
                ++j;
            while (isDigit(at(j)))
                ++j;
            if (parseArea(m_s.substr(start, j - start))) {
                emit(TokenKind::Reference, std::u16string(m_s.substr(start, j - start)), start);
                m_i = j;
                return true;
            }
        }
        emit(TokenKind::Number, std::u16string(m_s.substr(start, end - start)), start);
        m_i = end;
        return true;
    }

    bool array() {
        const size_t start = m_i;
        std::u16string text = u"{";
        ++m_i;
        size_t columns = 0, rowColumns = 0;
        bool firstRow = true;
        for (;;) {
            while (isSpace(at(m_i)))
                text += m_s[m_i++];
            // One constant.
            const size_t element = m_i;
            char16_t c = at(m_i);
            if (c == u'+' || c == u'-') {
                text += c;
                ++m_i;
                c = at(m_i);
                if (!isDigit(c) && !(c == u'.' && isDigit(at(m_i + 1))))
                    return fail(element, u"invalid array constant");
            }
            if (isDigit(c) || (c == u'.' && isDigit(at(m_i + 1)))) {
                size_t end = numberEnd(m_i);
                text += m_s.substr(m_i, end - m_i);
                m_i = end;
            } else if (c == u'"') {
                size_t before = m_tokens.size();
                if (!string())
                    return false;
                text += m_tokens.back().text;
                m_tokens.resize(before);
            } else if (c == u'#') {
                size_t length = errorLiteralAt(m_i);
                if (length == 0)
                    return fail(m_i, u"invalid array constant");
                text += upper(m_s.substr(m_i, length));
                m_i += length;
            } else {
                size_t end = wordEnd(m_i);
                if (!booleanWord(m_s.substr(m_i, end - m_i)))
                    return fail(element, u"invalid array constant");
                text += upper(m_s.substr(m_i, end - m_i));
                m_i = end;
            }
            ++rowColumns;
            while (isSpace(at(m_i)))
                text += m_s[m_i++];
            c = at(m_i);
            if (c == u',') {
                text += c;
                ++m_i;
                continue;
            }
            if (c != u';' && c != u'}')
                return fail(m_i, u"invalid array constant");
            if (firstRow)
                columns = rowColumns;
            else if (rowColumns != columns)
                return fail(m_i, u"array rows of different lengths");
            firstRow = false;
            rowColumns = 0;
            text += c;
            ++m_i;
            if (c == u'}')
                break;
        }
        emit(TokenKind::Array, std::move(text), start);
        return true;
    }

    // What follows "Sheet!": a reference, a name, or "#REF!".
    bool afterPrefix(size_t start, std::u16string prefix) {
        if (at(m_i) == u'#') {
            size_t length = errorLiteralAt(m_i);
            if (length == 0 || parseErrorLiteral(m_s.substr(m_i, length)) != ErrorValue::Ref)
                return fail(m_i, u"invalid reference");
            emit(TokenKind::Error, prefix + u"#REF!", start);
            m_i += length;
            return true;
        }
        size_t end = wordEnd(m_i);
        if (end == m_i)
            return fail(m_i, u"invalid reference");
        if (reference(start, m_i, end, prefix))
            return true;
        auto word = m_s.substr(m_i, end - m_i);
        if (!isName(word) || at(end) == u'(')
            return fail(m_i, u"invalid reference");
        emit(TokenKind::Name, prefix + std::u16string(word), start);
        m_i = end;
        return true;
    }

    // A cell or an area starting with the word [from, end): emits it and
    // returns true, else leaves everything as it was.
    bool reference(size_t start, size_t from, size_t end, const std::u16string& prefix) {
        if (at(end) == u':' && isWordChar(at(end + 1))) {
            size_t end2 = wordEnd(end + 1);
            auto area = m_s.substr(from, end2 - from);
            if (at(end2) != u'(' && parseArea(area)) {
                emit(TokenKind::Reference, prefix + upper(area), start);
                m_i = end2;
                return true;
            }
        }
        auto cell = m_s.substr(from, end - from);
        if (at(end) != u'(' && parseCell(cell)) {
            emit(TokenKind::Reference, prefix + upper(cell), start);
            m_i = end;
            return true;
        }
        return false;
    }

    bool quotedPrefix() {
        const size_t start = m_i;
        size_t i = m_i + 1;
        for (;; ++i) {
            if (i >= m_s.size())
                return fail(start, u"unterminated sheet name");
            if (m_s[i] == u'\'') {
                if (at(i + 1) == u'\'') {
                    ++i;
                    continue;
                }
                break;
            }
        }
        if (i == m_i + 1 || at(i + 1) != u'!')
            return fail(start, u"invalid sheet name");
        auto prefix = std::u16string(m_s.substr(start, i + 2 - start));
        m_i = i + 2;
        return afterPrefix(start, std::move(prefix));
    }

    bool bookPrefix() {
        const size_t start = m_i;
        auto close = m_s.find(u']', m_i);
        if (close == std::u16string_view::npos || close == m_i + 1)
            return fail(start, u"invalid workbook name");
        size_t end = wordEnd(close + 1);
        if (!isUnquotedSheetName(m_s.substr(close + 1, end - close - 1)) || at(end) != u'!')
            return fail(start, u"invalid sheet name");
        m_i = end + 1;
        return afterPrefix(start, std::u16string(m_s.substr(start, m_i - start)));
    }

    bool word() {
        const size_t start = m_i;
        const size_t end = wordEnd(m_i);
        const auto text = m_s.substr(start, end - start);
        if (at(end) == u'!') {
            if (!isUnquotedSheetName(text))
                return fail(start, u"invalid sheet name");
            m_i = end + 1;
            return afterPrefix(start, std::u16string(m_s.substr(start, m_i - start)));
        }
        if (at(end) == u':' && isWordStart(at(end + 1))) {
            // "Sheet1:Sheet3!A1" spans sheets.
            size_t end2 = wordEnd(end + 1);
            if (at(end2) == u'!') {
                if (!isUnquotedSheetName(text) ||
                    !isUnquotedSheetName(m_s.substr(end + 1, end2 - end - 1)))
                    return fail(start, u"invalid sheet name");
                m_i = end2 + 1;
                return afterPrefix(start, std::u16string(m_s.substr(start, m_i - start)));
            }
        }
        if (at(end) == u'(') {
            if (!isName(text) || text.find(u'?') != std::u16string_view::npos)
                return fail(start, u"invalid function name");
            emit(TokenKind::Function, upper(text), start);
            m_i = end;
            return true;
        }
        if (reference(start, start, end, u""))
            return true;
        if (auto value = booleanWord(text)) {
            emit(TokenKind::Boolean, *value ? u"TRUE" : u"FALSE", start);
            m_i = end;
            return true;
        }
        if (!isName(text))
            return fail(start, u"invalid reference");
        emit(TokenKind::Name, std::u16string(text), start);
        m_i = end;
        return true;
    }

    bool op() {
        const size_t start = m_i;
        const char16_t c = m_s[m_i];
        TokenKind kind = TokenKind::InfixOperator;
        std::u16string text(1, c);
        switch (c) {
        case u'+':
        case u'-':
        case u'*':
        case u'/':
        case u'^':
        case u'&':
        case u'=':
        case u':':
        case u'%':
            break;
        case u'<':
            if (at(m_i + 1) == u'>' || at(m_i + 1) == u'=')
                text += m_s[m_i + 1];
            break;
        case u'>':
            if (at(m_i + 1) == u'=')
                text += m_s[m_i + 1];
            break;
        case u',':
            kind = TokenKind::ArgumentSeparator;
            break;
        case u'(':
            kind = TokenKind::OpenParen;
            break;
        case u')':
            kind = TokenKind::CloseParen;
            break;
        default:
            return fail(start, u"unexpected character");
        }
        m_i += text.size();
        emit(kind, std::move(text), start);
        return true;
    }

    std::u16string_view m_s;
    size_t m_i;
    std::vector<Token> m_tokens;
    FormulaError m_error;
};

bool isOperand(TokenKind kind) {
    switch (kind) {
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Boolean:
    case TokenKind::Error:
    case TokenKind::Array:
    case TokenKind::Reference:
    case TokenKind::Name:
        return true;
    default:
        return false;
    }
}

bool isReferenceLike(TokenKind kind) {
    return kind == TokenKind::Reference || kind == TokenKind::Name;
}

// Checks the order of operands and operators and settles each operator's
// role (prefix or infix sign, argument separator or union).
bool checkStructure(std::vector<Token>& tokens, size_t formulaSize, FormulaError& error) {
    enum class Frame { Call, Group };
    std::vector<Frame> frames;
    bool expectOperand = true;
    bool lastReferenceLike = false; // the operand just finished can take ":" or an intersection
    bool needReference = false;     // a ":" wants a reference-like operand next
    Token* pendingSpace = nullptr;  // whitespace right after an operand
    auto fail = [&](const Token& at, std::u16string detail) {
        error = {at.position, std::move(detail)};
        return false;
    };

    for (size_t k = 0; k < tokens.size(); ++k) {
        Token& t = tokens[k];
        if (t.kind == TokenKind::Whitespace) {
            if (!expectOperand)
                pendingSpace = &t;
            continue;
        }
        Token* space = pendingSpace;
        pendingSpace = nullptr;
        const bool startsReference = isReferenceLike(t.kind) || t.kind == TokenKind::Function ||
                                     t.kind == TokenKind::OpenParen;
        if (!expectOperand && space && lastReferenceLike && startsReference) {
            space->kind = TokenKind::Intersection;
            expectOperand = true;
        }
        if (expectOperand) {
            if (needReference && !startsReference)
                return fail(t, u"a range needs references on both sides");
            needReference = false;
            if (isOperand(t.kind)) {
                expectOperand = false;
                lastReferenceLike = isReferenceLike(t.kind);
                continue;
            }
            switch (t.kind) {
            case TokenKind::InfixOperator:
                if (t.text == u"+" || t.text == u"-") {
                    t.kind = TokenKind::PrefixOperator;
                    continue;
                }
                return fail(t, u"missing operand");
            case TokenKind::Function:
                // The lexer only makes a Function when "(" follows at once.
                frames.push_back(Frame::Call);
                ++k;
                continue;
            case TokenKind::OpenParen:
                frames.push_back(Frame::Group);
                continue;
            case TokenKind::CloseParen:
                // "F()" and "F(1,)": an empty argument closes a call.
                if (frames.empty() || frames.back() != Frame::Call)
                    return fail(t, frames.empty() ? u"unbalanced parenthesis" : u"missing operand");
                frames.pop_back();
                expectOperand = false;
                lastReferenceLike = true;
                continue;
            case TokenKind::ArgumentSeparator:
                if (frames.empty() || frames.back() != Frame::Call)
                    return fail(t, u"missing operand");
                continue; // "IF(A1,,1)": an empty argument
            default:
                return fail(t, u"missing operand");
            }
        }
        switch (t.kind) {
        case TokenKind::InfixOperator:
            if (t.text == u"%") {
                t.kind = TokenKind::PostfixOperator;
                lastReferenceLike = false;
                continue;
            }
            if (t.text == u":") {
                if (!lastReferenceLike)
                    return fail(t, u"a range needs references on both sides");
                needReference = true;
            }
            expectOperand = true;
            continue;
        case TokenKind::CloseParen:
            if (frames.empty())
                return fail(t, u"unbalanced parenthesis");
            frames.pop_back();
            lastReferenceLike = true;
            continue;
        case TokenKind::ArgumentSeparator:
            if (frames.empty())
                return fail(t, u"unexpected \",\"");
            if (frames.back() == Frame::Group)
                t.kind = TokenKind::InfixOperator; // "(A1,B2)": a union
            expectOperand = true;
            continue;
        default:
            return fail(t, u"missing operator");
        }
    }
    if (!frames.empty()) {
        error = {formulaSize, u"missing closing parenthesis"};
        return false;
    }
    if (expectOperand) {
        error = {formulaSize, tokens.empty() ? u"empty formula" : u"missing operand"};
        return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<Token>> tokenize(std::u16string_view formula, FormulaError* error) {
    FormulaError local;
    FormulaError& out = error ? *error : local;
    if (formula.empty() || formula[0] != u'=') {
        out = {0, u"a formula starts with \"=\""};
        return std::nullopt;
    }
    Lexer lexer(formula);
    if (!lexer.run()) {
        out = lexer.error();
        return std::nullopt;
    }
    if (!checkStructure(lexer.tokens(), formula.size(), out))
        return std::nullopt;
    return std::move(lexer.tokens());
}

std::optional<std::u16string> normaliseFormula(std::u16string_view formula, FormulaError* error) {
    auto tokens = tokenize(formula, error);
    if (!tokens)
        return std::nullopt;
    std::u16string out = u"=";
    for (const auto& token : *tokens)
        out += token.text;
    return out;
}

} // namespace quillet::formula
