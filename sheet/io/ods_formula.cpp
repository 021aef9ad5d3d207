#include "sheet/io/ods_formula.h"

#include <algorithm>
#include <array>

#include "cells/a1.h"
#include "cells/ascii.h"
#include "cells/tokenizer.h"

namespace quillet::sheet::io {

namespace {

using formula::isAsciiLetter;
using formula::isDigit;

// Functions OpenFormula names after the program that brought them.
constexpr std::u16string_view kForeignPrefix = u"COM.MICROSOFT.";
constexpr std::array<std::u16string_view, 8> kForeignFunctions = {
    u"CONCAT", u"TEXTJOIN", u"IFS", u"SWITCH", u"MAXIFS", u"MINIFS", u"XLOOKUP", u"XMATCH",
};

constexpr std::array<std::u16string_view, 7> kErrorLiterals = {
    u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!", u"#NAME?", u"#NUM!", u"#N/A",
};

bool isNameChar(char16_t c) {
    return isAsciiLetter(c) || isDigit(c) || c == u'_' || c == u'.' || c >= 0x80;
}

// Copies a quoted run ("…" or '…', the quote doubled inside) from `i`;
// false when it does not close.
bool copyQuoted(std::u16string_view s, std::size_t& i, std::u16string& out) {
    const char16_t quote = s[i];
    out += s[i++];
    while (i < s.size()) {
        out += s[i];
        if (s[i++] == quote) {
            if (i < s.size() && s[i] == quote) {
                out += s[i++];
                continue;
            }
            return true;
        }
    }
    return false;
}

// One side of a bracketed reference: "$'It''s'.$A$1", ".B3", ".A", ".3".
struct OdsPoint {
    std::optional<std::u16string> sheet;
    std::u16string cell; // "$A$1", "A", "3"
};

std::optional<OdsPoint> parsePoint(std::u16string_view text) {
    OdsPoint p;
    std::size_t i = 0;
    if (i < text.size() && text[i] == u'$')
        ++i;
    if (i < text.size() && text[i] == u'\'') {
        std::u16string name;
        ++i;
        for (;;) {
            if (i >= text.size())
                return std::nullopt;
            if (text[i] == u'\'') {
                if (i + 1 < text.size() && text[i + 1] == u'\'') {
                    name += u'\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            name += text[i++];
        }
        p.sheet = std::move(name);
    } else {
        const std::size_t dot = text.find(u'.', i);
        if (dot == std::u16string_view::npos)
            return std::nullopt;
        if (dot > i)
            p.sheet = std::u16string(text.substr(i, dot - i));
        i = dot;
    }
    if (i >= text.size() || text[i] != u'.')
        return std::nullopt;
    p.cell = std::u16string(text.substr(i + 1));
    if (p.cell.empty() || p.cell.find(u'#') != std::u16string::npos)
        return std::nullopt;
    return p;
}

// "[.A1:.B3]" -> "A1:B3", "[$Sheet2.A1]" -> "Sheet2!A1".
std::optional<std::u16string> referenceFromOds(std::u16string_view inside) {
    if (inside.find(u"#REF!") != std::u16string_view::npos)
        return u"#REF!";
    // The colon between the two points, outside any quoted sheet name.
    std::size_t colon = std::u16string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == u'\'')
            quoted = !quoted;
        else if (inside[i] == u':' && !quoted)
            colon = i;
        else if ((inside[i] == u'#') && !quoted)
            return std::nullopt; // a reference into another file
    }
    const auto first = parsePoint(inside.substr(0, colon));
    if (!first)
        return std::nullopt;
    std::u16string area = first->cell;
    if (colon != std::u16string_view::npos) {
        const auto last = parsePoint(inside.substr(colon + 1));
        if (!last || (last->sheet && last->sheet != first->sheet))
            return std::nullopt; // across sheets
        area += u":" + last->cell;
    }
    if (!formula::parseArea(area))
        return std::nullopt;
    return (first->sheet ? formula::formatPrefix(u"", *first->sheet) : std::u16string()) + area;
}

// "{1;2|3;4}" <-> "{1,2;3,4}": each side's column and row separators.
bool translateArray(std::u16string_view s, std::size_t& i, std::u16string& out, char16_t column,
                    char16_t row, char16_t toColumn, char16_t toRow) {
    out += s[i++];
    while (i < s.size()) {
        const char16_t c = s[i];
        if (c == u'"') {
            if (!copyQuoted(s, i, out))
                return false;
            continue;
        }
        ++i;
        if (c == u'}') {
            out += c;
            return true;
        }
        out += c == column ? toColumn : c == row ? toRow : c;
    }
    return false;
}

std::optional<std::u16string> fromOpenFormula(std::u16string_view s) {
    std::u16string out = u"=";
    std::size_t i = 0;
    // A union ("[.A1]~[.B2]") is an operator in OpenFormula; the A1 grammar
    // writes it with commas, in parentheses of its own.
    // Where the union's first reference starts in `out`; npos outside one.
    std::size_t unionStart = std::u16string::npos;
    std::size_t lastReference = 0;
    bool afterReference = false;
    auto nextChar = [&](std::size_t from) {
        while (from < s.size() && s[from] == u' ')
            ++from;
        return from < s.size() ? s[from] : u'\0';
    };
    while (i < s.size()) {
        const char16_t c = s[i];
        if (c != u' ' && c != u'[' && c != u'~')
            afterReference = false;
        if (c == u'"' || c == u'\'') {
            if (!copyQuoted(s, i, out))
                return std::nullopt;
        } else if (c == u'[') {
            std::size_t end = i + 1;
            bool quoted = false;
            while (end < s.size() && (quoted || s[end] != u']')) {
                if (s[end] == u'\'')
                    quoted = !quoted;
                ++end;
            }
            if (end >= s.size())
                return std::nullopt;
            const auto reference = referenceFromOds(s.substr(i + 1, end - i - 1));
            if (!reference)
                return std::nullopt;
            lastReference = out.size();
            out += *reference;
            i = end + 1;
            afterReference = true;
            if (unionStart != std::u16string::npos && nextChar(i) != u'~') {
                const std::size_t at = unionStart;
                const bool grouped =
                    out[at - 1] == u'(' && !isNameChar(out[at - 2]) && nextChar(i) == u')';
                if (!grouped) {
                    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), u'(');
                    out += u')';
                }
                unionStart = std::u16string::npos;
            }
        } else if (c == u'{') {
            if (!translateArray(s, i, out, u';', u'|', u',', u';'))
                return std::nullopt;
        } else if (c == u';') {
            out += u',';
            ++i;
        } else if (c == u'!') {
            out += u' '; // intersection
            ++i;
        } else if (c == u'~') {
            if (!afterReference || nextChar(i + 1) != u'[')
                return std::nullopt; // a union of computed references
            if (unionStart == std::u16string::npos)
                unionStart = lastReference;
            out += u',';
            ++i;
        } else if (c == u'#') {
            const auto literal = std::find_if(
                kErrorLiterals.begin(), kErrorLiterals.end(), [&](std::u16string_view e) {
                    return formula::equalsIgnoringAsciiCase(s.substr(i, e.size()), e);
                });
            if (literal == kErrorLiterals.end())
                return std::nullopt;
            out += *literal;
            i += literal->size();
        } else if (isAsciiLetter(c) || c == u'_') {
            std::size_t end = i;
            while (end < s.size() && isNameChar(s[end]))
                ++end;
            std::u16string_view word = s.substr(i, end - i);
            std::size_t next = end;
            while (next < s.size() && s[next] == u' ')
                ++next;
            const bool call = next < s.size() && s[next] == u'(';
            if (call && word.size() > kForeignPrefix.size() &&
                formula::equalsIgnoringAsciiCase(word.substr(0, kForeignPrefix.size()),
                                                 kForeignPrefix))
                word.remove_prefix(kForeignPrefix.size());
            // TRUE() and FALSE() are functions in OpenFormula, constants in A1.
            if (call && (formula::equalsIgnoringAsciiCase(word, u"TRUE") ||
                         formula::equalsIgnoringAsciiCase(word, u"FALSE"))) {
                std::size_t close = next + 1;
                while (close < s.size() && s[close] == u' ')
                    ++close;
                if (close < s.size() && s[close] == u')') {
                    out += word;
                    i = close + 1;
                    continue;
                }
            }
            out += word;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return formula::normaliseFormula(out);
}

bool odsSheetNeedsQuotes(std::u16string_view sheet) {
    return sheet.empty() || isDigit(sheet.front()) ||
           !std::all_of(sheet.begin(), sheet.end(),
                        [](char16_t c) { return isAsciiLetter(c) || isDigit(c) || c == u'_'; });
}

std::u16string odsSheet(std::u16string_view sheet) {
    if (!odsSheetNeedsQuotes(sheet))
        return std::u16string(u"$").append(sheet);
    std::u16string out = u"$'";
    for (char16_t c : sheet) {
        out += c;
        if (c == u'\'')
            out += u'\'';
    }
    return out + u"'";
}

std::optional<std::u16string> referenceForOds(std::u16string_view text) {
    const auto reference = formula::parseReference(text);
    if (!reference || reference->book || reference->areas.size() != 1)
        return std::nullopt;
    const formula::AreaRef& area = reference->areas.front();
    std::u16string first, last;
    if (area.spansAllRows() || area.spansAllColumns()) {
        // "A:C", "$1:$3": whole columns and rows are written alike.
        const std::u16string a1 = formula::formatArea(area);
        const auto colon = a1.find(u':');
        first = a1.substr(0, colon);
        last = a1.substr(colon + 1);
    } else {
        first = formula::formatCell(area.first);
        if (!area.isSingleCell())
            last = formula::formatCell(area.last);
    }
    std::u16string out = u"[";
    if (reference->sheet)
        out += odsSheet(*reference->sheet);
    out += u'.';
    out += first;
    if (!last.empty())
        out += u":." + last;
    return out + u"]";
}

std::optional<std::u16string> toOpenFormula(std::u16string_view formulaText) {
    const auto tokens = formula::tokenize(formulaText);
    if (!tokens)
        return std::nullopt;
    std::u16string out = u"of:=";
    using formula::TokenKind;
    for (const formula::Token& t : *tokens) {
        switch (t.kind) {
        case TokenKind::Reference: {
            const auto reference = referenceForOds(t.text);
            if (!reference)
                return std::nullopt;
            out += *reference;
            break;
        }
        case TokenKind::Function:
            if (std::find(kForeignFunctions.begin(), kForeignFunctions.end(), t.text) !=
                kForeignFunctions.end())
                out += kForeignPrefix;
            out += t.text;
            break;
        case TokenKind::Boolean:
            out += t.text + u"()";
            break;
        case TokenKind::ArgumentSeparator:
            out += u';';
            break;
        case TokenKind::InfixOperator:
            out += t.text == u"," ? u"~" : t.text; // a union
            break;
        case TokenKind::Intersection:
            out += u'!';
            break;
        case TokenKind::Error: {
            const auto bang = t.text.find(u"!#");
            out += bang == std::u16string::npos ? t.text : t.text.substr(bang + 1);
            break;
        }
        case TokenKind::Array: {
            std::size_t i = 0;
            if (!translateArray(t.text, i, out, u',', u';', u';', u'|'))
                return std::nullopt;
            break;
        }
        case TokenKind::Name:
            if (t.text.find(u'!') != std::u16string::npos)
                return std::nullopt; // a sheet's own name
            out += t.text;
            break;
        default:
            out += t.text;
        }
    }
    return out;
}

} // namespace

std::optional<std::u16string> formulaFromOds(std::u16string_view stored) {
    const auto colon = stored.find(u':');
    std::u16string_view prefix = colon == std::u16string_view::npos ? u"" : stored.substr(0, colon);
    std::u16string_view body =
        colon == std::u16string_view::npos ? stored : stored.substr(colon + 1);
    if (!body.starts_with(u'=')) {
        // No namespace prefix at all: the text is the formula itself.
        prefix = u"";
        body = stored;
        if (!body.starts_with(u'='))
            return std::nullopt;
    }
    if (prefix == u"msoxl")
        return formula::normaliseFormula(body);
    if (prefix != u"of" && prefix != u"oooc" && !prefix.empty())
        return std::nullopt;
    return fromOpenFormula(body.substr(1));
}

std::u16string formulaForOds(std::u16string_view formulaText) {
    if (auto open = toOpenFormula(formulaText))
        return std::move(*open);
    return u"msoxl:" + std::u16string(formulaText);
}

} // namespace quillet::sheet::io
