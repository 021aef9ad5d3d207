#include "cells/a1.h"

#include "cells/ascii.h"

#include <algorithm>
#include <charconv>

namespace quillet::formula {

namespace {

// Digits of a row number: no sign, no leading zero, within the sheet.
std::optional<int> rowNumber(std::u16string_view digits) {
    if (digits.empty() || digits.size() > 7 || digits[0] == u'0')
        return std::nullopt;
    int row = 0;
    for (char16_t c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        row = row * 10 + (c - u'0');
    }
    if (row > kMaxRow)
        return std::nullopt;
    return row;
}

// "$?letters" -> column with its flag.
bool parseColumnPart(std::u16string_view text, int& column, bool& absolute) {
    absolute = !text.empty() && text[0] == u'$';
    if (absolute)
        text.remove_prefix(1);
    auto index = columnIndex(text);
    if (!index)
        return false;
    column = *index;
    return true;
}

bool parseRowPart(std::u16string_view text, int& row, bool& absolute) {
    absolute = !text.empty() && text[0] == u'$';
    if (absolute)
        text.remove_prefix(1);
    auto number = rowNumber(text);
    if (!number)
        return false;
    row = *number;
    return true;
}

AreaRef ordered(CellRef a, CellRef b) {
    AreaRef area{a, b};
    if (a.row > b.row) {
        std::swap(area.first.row, area.last.row);
        std::swap(area.first.absRow, area.last.absRow);
    }
    if (a.column > b.column) {
        std::swap(area.first.column, area.last.column);
        std::swap(area.first.absColumn, area.last.absColumn);
    }
    return area;
}

bool plainNameChar(char16_t c) {
    return isAsciiLetter(c) || isDigit(c) || c == u'_' || c == u'.';
}

bool needsQuotes(std::u16string_view name) {
    return name.empty() || isDigit(name[0]) ||
           !std::all_of(name.begin(), name.end(), plainNameChar);
}

// "A1", "xfe20": one to three letters then digits, whatever the bounds, since
// quoting a name that only looks like a far-away cell costs nothing.
bool looksLikeA1Cell(std::u16string_view name) {
    size_t letters = 0;
    while (letters < name.size() && isAsciiLetter(name[letters]))
        ++letters;
    if (letters == 0 || letters > 3 || letters == name.size())
        return false;
    return std::all_of(name.begin() + letters, name.end(), isDigit);
}

// "R", "C", "RC", "R1", "C12", "R1C1" in any case.
bool looksLikeR1C1Cell(std::u16string_view name) {
    size_t i = 0;
    bool any = false;
    auto digits = [&] {
        while (i < name.size() && isDigit(name[i]))
            ++i;
    };
    if (i < name.size() && asciiUpper(name[i]) == u'R') {
        ++i;
        digits();
        any = true;
    }
    if (i < name.size() && asciiUpper(name[i]) == u'C') {
        ++i;
        digits();
        any = true;
    }
    return any && i == name.size();
}

struct Prefix {
    std::optional<std::u16string> book;
    std::u16string sheet;
};

// "[Book]Sheet" or "Sheet", already unquoted.
std::optional<Prefix> splitBook(std::u16string_view text) {
    Prefix prefix;
    if (!text.empty() && text[0] == u'[') {
        auto close = text.find(u']');
        if (close == std::u16string_view::npos || close == 1)
            return std::nullopt;
        prefix.book = std::u16string(text.substr(1, close - 1));
        text.remove_prefix(close + 1);
    }
    if (text.empty() || text.find_first_of(u"[]") != std::u16string_view::npos)
        return std::nullopt;
    prefix.sheet = std::u16string(text);
    return prefix;
}

// Reads an optional prefix ending in '!' from the front of `text`; `prefix`
// stays empty when there is none. Returns the fault of a malformed one.
std::optional<ReferenceFault> takePrefix(std::u16string_view& text, std::optional<Prefix>& prefix) {
    prefix.reset();
    if (!text.empty() && text[0] == u'\'') {
        std::u16string inner;
        size_t i = 1;
        for (;; ++i) {
            if (i >= text.size())
                return ReferenceFault::UnterminatedQuote;
            if (text[i] == u'\'') {
                if (i + 1 < text.size() && text[i + 1] == u'\'') {
                    inner += u'\'';
                    ++i;
                    continue;
                }
                break;
            }
            inner += text[i];
        }
        if (i + 1 >= text.size() || text[i + 1] != u'!')
            return ReferenceFault::NoBangAfterQuote;
        prefix = splitBook(inner);
        text.remove_prefix(i + 2);
        if (!prefix)
            return ReferenceFault::MalformedPrefix;
        return std::nullopt;
    }
    // An unquoted name holds no ",": a "!" after one belongs to a later area.
    auto bang = text.substr(0, text.find(u',')).find(u'!');
    if (bang == std::u16string_view::npos)
        return std::nullopt;
    auto parsed = splitBook(text.substr(0, bang));
    // Unquoted names may hold non-ASCII letters as typed, but nothing that
    // would need quotes otherwise.
    auto plain = [](std::u16string_view name) {
        return !name.empty() && !isDigit(name[0]) &&
               std::all_of(name.begin(), name.end(),
                           [](char16_t c) { return plainNameChar(c) || c >= 0x80; });
    };
    if (!parsed || !plain(parsed->sheet) || (parsed->book && !plain(*parsed->book)))
        return ReferenceFault::MalformedPrefix;
    prefix = std::move(parsed);
    text.remove_prefix(bang + 1);
    return std::nullopt;
}

bool isListSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view trimmedList(std::u16string_view text) {
    while (!text.empty() && isListSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isListSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

void appendQuotedPrefix(std::u16string& out, std::u16string_view book, std::u16string_view sheet) {
    const bool quoted = prefixNeedsQuotes(book, sheet);
    auto append = [&](std::u16string_view part) {
        if (!quoted) {
            out += part;
            return;
        }
        for (char16_t c : part) {
            out += c;
            if (c == u'\'')
                out += u'\'';
        }
    };
    if (quoted)
        out += u'\'';
    if (!book.empty()) {
        out += u'[';
        append(book);
        out += u']';
    }
    append(sheet);
    if (quoted)
        out += u'\'';
    out += u'!';
}

// The pieces of a reference, appended: a name formats without a
// temporary string per piece.
void appendNumber(std::u16string& out, int number) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    for (const char* d = digits; d != end; ++d)
        out += char16_t(*d);
}

void appendCell(std::u16string& out, const CellRef& cell) {
    if (cell.absColumn)
        out += u'$';
    appendColumnLetters(out, cell.column);
    if (cell.absRow)
        out += u'$';
    appendNumber(out, cell.row);
}

void appendArea(std::u16string& out, const AreaRef& area) {
    auto row = [&](const CellRef& c) {
        if (c.absRow)
            out += u'$';
        appendNumber(out, c.row);
    };
    auto column = [&](const CellRef& c) {
        if (c.absColumn)
            out += u'$';
        appendColumnLetters(out, c.column);
    };
    if (area.spansAllColumns()) {
        row(area.first);
        out += u':';
        row(area.last);
    } else if (area.spansAllRows()) {
        column(area.first);
        out += u':';
        column(area.last);
    } else {
        appendCell(out, area.first);
        if (!area.isSingleCell()) {
            out += u':';
            appendCell(out, area.last);
        }
    }
}

void appendAbsolute(std::u16string& out, AreaRef area) {
    area.first.absRow = area.first.absColumn = true;
    area.last.absRow = area.last.absColumn = true;
    appendArea(out, area);
}

} // namespace

std::optional<int> columnIndex(std::u16string_view letters) {
    if (letters.empty() || letters.size() > 3)
        return std::nullopt;
    int column = 0;
    for (char16_t c : letters) {
        if (!isAsciiLetter(c))
            return std::nullopt;
        column = column * 26 + (asciiUpper(c) - u'A' + 1);
    }
    if (column > kMaxColumn)
        return std::nullopt;
    return column;
}

std::optional<std::u16string> columnLetters(int column) {
    if (column < 1 || column > kMaxColumn)
        return std::nullopt;
    std::u16string letters;
    appendColumnLetters(letters, column);
    return letters;
}

std::optional<CellRef> parseCell(std::u16string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == u'$')
        ++i;
    while (i < text.size() && isAsciiLetter(text[i]))
        ++i;
    CellRef cell;
    if (!parseColumnPart(text.substr(0, i), cell.column, cell.absColumn) ||
        !parseRowPart(text.substr(i), cell.row, cell.absRow))
        return std::nullopt;
    return cell;
}

std::optional<AreaRef> parseArea(std::u16string_view text) {
    auto colon = text.find(u':');
    if (colon == std::u16string_view::npos) {
        auto cell = parseCell(text);
        if (!cell)
            return std::nullopt;
        return AreaRef{*cell, *cell};
    }
    auto left = text.substr(0, colon);
    auto right = text.substr(colon + 1);
    if (auto a = parseCell(left)) {
        auto b = parseCell(right);
        if (!b)
            return std::nullopt;
        return ordered(*a, *b);
    }
    CellRef a, b;
    if (parseColumnPart(left, a.column, a.absColumn) &&
        parseColumnPart(right, b.column, b.absColumn)) {
        a.row = 1;
        b.row = kMaxRow;
        return ordered(a, b);
    }
    if (parseRowPart(left, a.row, a.absRow) && parseRowPart(right, b.row, b.absRow)) {
        a.column = 1;
        b.column = kMaxColumn;
        return ordered(a, b);
    }
    return std::nullopt;
}

std::optional<Reference> parseReference(std::u16string_view text) {
    ReferenceFault fault;
    return parseReference(text, fault);
}

std::optional<Reference> parseReference(std::u16string_view text, ReferenceFault& fault,
                                        ListSpacing spacing) {
    const bool spaced = spacing == ListSpacing::AroundCommas;
    Reference reference;
    bool first = true;
    for (;;) {
        if (spaced)
            text = trimmedList(text);
        std::optional<Prefix> prefix;
        if (const auto bad = takePrefix(text, prefix)) {
            fault = *bad;
            return std::nullopt;
        }
        if (first) {
            if (prefix) {
                reference.book = prefix->book;
                reference.sheet = prefix->sheet;
            }
        } else if (prefix) {
            if (!reference.sheet || prefix->book != reference.book ||
                !equalsIgnoringAsciiCase(prefix->sheet, *reference.sheet)) {
                fault = ReferenceFault::MoreThanOneSheet;
                return std::nullopt;
            }
        }
        first = false;
        // A quoted name may hold a ",", so the area ends at the first one
        // after the prefix.
        auto comma = text.find(u',');
        auto areaText = text.substr(0, comma);
        while (spaced && !areaText.empty() && isListSpace(areaText.back()))
            areaText.remove_suffix(1);
        auto area = parseArea(areaText);
        if (!area) {
            fault = ReferenceFault::MalformedArea;
            return std::nullopt;
        }
        reference.areas.push_back(*area);
        if (comma == std::u16string_view::npos)
            return reference;
        text.remove_prefix(comma + 1);
    }
}

std::u16string formatCell(const CellRef& cell) {
    std::u16string out;
    appendCell(out, cell);
    return out;
}

std::u16string formatArea(const AreaRef& area) {
    std::u16string out;
    appendArea(out, area);
    return out;
}

std::u16string formatReference(const Reference& reference) {
    std::u16string out;
    for (size_t i = 0; i < reference.areas.size(); ++i) {
        if (i > 0)
            out += u',';
        if (reference.sheet)
            appendQuotedPrefix(out, reference.book.value_or(u""), *reference.sheet);
        appendArea(out, reference.areas[i]);
    }
    return out;
}

bool prefixNeedsQuotes(std::u16string_view book, std::u16string_view sheet) {
    if (!book.empty() && needsQuotes(book))
        return true;
    return needsQuotes(sheet) || looksLikeA1Cell(sheet) || looksLikeR1C1Cell(sheet);
}

std::u16string formatPrefix(std::u16string_view book, std::u16string_view sheet) {
    std::u16string out;
    appendQuotedPrefix(out, book, sheet);
    return out;
}

std::u16string address(std::span<const AreaRef> areas) {
    std::u16string out;
    for (size_t i = 0; i < areas.size(); ++i) {
        if (i > 0)
            out += u',';
        appendAbsolute(out, areas[i]);
    }
    return out;
}

std::u16string externalAddress(std::u16string_view book, std::u16string_view sheet,
                               std::span<const AreaRef> areas) {
    return prefixedAddress(formatPrefix(book, sheet), areas);
}

std::u16string prefixedAddress(std::u16string_view prefix, std::span<const AreaRef> areas) {
    std::u16string out;
    out.reserve(areas.size() * (prefix.size() + 20));
    for (size_t i = 0; i < areas.size(); ++i) {
        if (i > 0)
            out += u',';
        out += prefix;
        appendAbsolute(out, areas[i]);
    }
    return out;
}

} // namespace quillet::formula
