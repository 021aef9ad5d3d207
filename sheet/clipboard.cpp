#include "sheet/clipboard.h"

#include <algorithm>

#include "cells/a1.h"
#include "cells/tokenizer.h"
#include "sheet/cell_text.h"

namespace quillet::sheet {

namespace {

bool needsQuotes(std::u16string_view value) {
    return value.find_first_of(u"\t\n\r\"") != std::u16string_view::npos;
}

void appendQuoted(std::u16string& out, std::u16string_view value) {
    out += u'"';
    for (char16_t c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

// A reference's areas moved; false when one leaves the sheet.
bool moveAreas(formula::Reference& ref, int rows, int columns) {
    // Tested on each corner after its move. One corner off the sheet fails the whole reference,
    // even when its other areas still fit, and leaves ref partly moved, so a caller must discard
    // it on false.
    auto inside = [](const formula::CellRef& c) {
        return c.row >= 1 && c.row <= kMaxRow && c.column >= 1 && c.column <= kMaxColumn;
    };
    for (formula::AreaRef& a : ref.areas) {
        // Both answers are taken before either corner moves, since they describe the area as
        // written. A whole-column reference keeps its rows on a vertical move; shifting them would
        // push it off the sheet.
        const bool allRows = a.spansAllRows();
        const bool allColumns = a.spansAllColumns();
        for (formula::CellRef* c : {&a.first, &a.last}) {
            if (!c->absRow && !allRows)
                c->row += rows;
            if (!c->absColumn && !allColumns)
                c->column += columns;
            if (!inside(*c))
                return false;
        }
        // An absolute corner may now lie past the moved one: keep them ordered.
        if (a.first.row > a.last.row) {
            // The absolute flag travels with its number: A$5:A7 moved up by 4 has rows 5 and 3
            // here and becomes A3:A$5.
            std::swap(a.first.row, a.last.row);
            std::swap(a.first.absRow, a.last.absRow);
        }
        if (a.first.column > a.last.column) {
            std::swap(a.first.column, a.last.column);
            std::swap(a.first.absColumn, a.last.absColumn);
        }
    }
    return true;
}

} // namespace

std::u16string toClipboardText(const TextRows& rows) {
    std::u16string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0)
            out += u'\n';
        for (std::size_t f = 0; f < rows[r].size(); ++f) {
            if (f > 0)
                out += u'\t';
            if (needsQuotes(rows[r][f]))
                appendQuoted(out, rows[r][f]);
            else
                out += rows[r][f];
        }
    }
    return out;
}

TextRows fromClipboardText(std::u16string_view text) {
    TextRows rows;
    std::vector<std::u16string> row;
    std::u16string field;
    // atFieldStart decides whether a double quote opens a quoted value or is plain text;
    // atRowStart tells, once the text is used up, whether a row is still open. Text after a
    // closing quote joins the same field, so "b"c reads as bc.
    bool atFieldStart = true;
    bool atRowStart = true;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto endField = [&] {
        row.push_back(std::move(field));
        // A moved-from string has no promised content, so the next field needs this to start
        // empty.
        field.clear();
        atFieldStart = true;
    };
    while (i < n) {
        const char16_t c = text[i];
        atRowStart = false;
        if (atFieldStart && c == u'"') {
            // A quoted value; without its closing quote it was no quoting.
            std::u16string value;
            std::size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                if (text[j] == u'"') {
                    // A doubled quote is consumed as a pair, so its second half is not mistaken
                    // for the closing one.
                    if (j + 1 < n && text[j + 1] == u'"') {
                        value += u'"';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                value += text[j++];
            }
            if (closed) {
                field = std::move(value);
                i = j;
            } else {
                // Only the quote itself is taken, as an ordinary character. Reading resumes right
                // after it, so tabs and line breaks in the rest still split fields and rows.
                field += c;
                ++i;
            }
            atFieldStart = false;
            continue;
        }
        if (c == u'\t') {
            endField();
            ++i;
            continue;
        }
        if (c == u'\n' || c == u'\r') {
            endField();
            rows.push_back(std::move(row));
            row.clear();
            atRowStart = true;
            i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
            continue;
        }
        field += c;
        atFieldStart = false;
        ++i;
    }
    // One line break at the very end ends the last row and adds none.
    if (!atRowStart) {
        endField();
        rows.push_back(std::move(row));
    }
    return rows;
}

TextRows shownTexts(const Worksheet& sheet, const Area& area) {
    TextRows rows;
    rows.reserve(std::size_t(area.bottom - area.top + 1));
    for (int r = area.top; r <= area.bottom; ++r) {
        std::vector<std::u16string>& row = rows.emplace_back();
        for (int c = area.left; c <= area.right; ++c)
            row.push_back(sheet.cellAt({r, c}) ? sheet.displayedText({r, c}) : std::u16string());
    }
    return rows;
}

CellBlock copyBlock(const Worksheet& sheet, const Area& area) {
    CellBlock block;
    block.rows = area.bottom - area.top + 1;
    block.columns = area.right - area.left + 1;
    block.origin = area.topLeft();
    block.cells.reserve(std::size_t(block.rows) * std::size_t(block.columns));
    for (int r = area.top; r <= area.bottom; ++r)
        for (int c = area.left; c <= area.right; ++c) {
            // Empty cells get an entry too: CellBlock::at finds a cell by its position alone, so a
            // gap would shift everything after it.
            const formula::CellContent* content = sheet.cellAt({r, c});
            block.cells.push_back(content ? *content : formula::CellContent());
        }
    return block;
}

CellBlock typedBlock(const TextRows& rows) {
    CellBlock block;
    block.rows = int(rows.size());
    for (const auto& row : rows)
        block.columns = std::max(block.columns, int(row.size()));
    block.cells.reserve(std::size_t(block.rows) * std::size_t(block.columns));
    for (const auto& row : rows) {
        for (const std::u16string& field : row)
            block.cells.push_back(parseTyped(field));
        // Pads a short row with empty contents up to the widest one. With 3 columns and a row of 1
        // field, two entries are added and the next row starts where at() expects it.
        block.cells.resize(block.cells.size() + std::size_t(block.columns) - row.size());
    }
    return block;
}

std::u16string moveReferences(std::u16string_view text, int rows, int columns) {
    const auto tokens = formula::tokenize(text);
    // Text that does not tokenize is handed back unchanged.
    if (!tokens)
        return std::u16string(text);
    // The formula is rebuilt token by token after a new equals sign; tokens that are not
    // references, or do not parse as one, are copied as they stand.
    std::u16string out = u"=";
    for (const formula::Token& t : *tokens) {
        if (t.kind != formula::TokenKind::Reference) {
            out += t.text;
            continue;
        }
        auto ref = formula::parseReference(t.text);
        if (!ref) {
            out += t.text;
            continue;
        }
        if (moveAreas(*ref, rows, columns)) {
            out += formula::formatReference(*ref);
        } else {
            // The sheet prefix survives the loss of the cells, so the error still shows which
            // sheet was meant.
            if (ref->sheet)
                out += formula::formatPrefix(ref->book.value_or(std::u16string()), *ref->sheet);
            out += u"#REF!";
        }
    }
    return out;
}

Area pasteBlock(Worksheet& target, const Area& selection, const CellBlock& block,
                const std::optional<CutSource>& cut, const std::function<void(double)>& progress) {
    target.checkAlive();
    // A cut whose workbook has closed since has nothing left to empty.
    // A copy: handlers of the events the paste raises may change the clipboard.
    std::optional<CutSource> cutting;
    if (cut && cut->sheet->book())
        cutting.emplace(*cut);
    if (target.isProtected() || (cutting && cutting->sheet->isProtected()))
        fail(host::kSheetProtected, host::text::kProtected);
    if (block.rows == 0 || block.columns == 0)
        return selection;
    const bool fill = block.rows == 1 && block.columns == 1 && selection.count() > 1;
    const CellPos at = selection.topLeft();
    if (!fill && (std::int64_t(at.row) + block.rows - 1 > kMaxRow ||
                  std::int64_t(at.column) + block.columns - 1 > kMaxColumn))
        fail(host::kFailed, u"The data cannot be pasted here: it would run past the last row "
                            u"or column of the sheet.");
    const Area dest =
        fill ? selection
             : Area{at.row, at.column, at.row + block.rows - 1, at.column + block.columns - 1};
    if (dest.count() > kMaxPastedCells)
        fail(host::kFailed, u"The data cannot be pasted: it holds more cells than a sheet takes.");

    std::vector<Area> merged;
    for (const Area& m : target.mergedAreas())
        if (m.top <= dest.bottom && m.bottom >= dest.top && m.left <= dest.right &&
            m.right >= dest.left)
            merged.push_back(m);
    auto covered = [&](CellPos p) {
        return std::any_of(merged.begin(), merged.end(),
                           [&](const Area& m) { return m.contains(p) && m.topLeft() != p; });
    };

    Worksheet::CellTable contents;
    Worksheet::CellTable cleared;
    if (cutting) {
        const bool sameSheet = cutting->sheet.get() == &target;
        for (const auto& [p, content] : cutting->sheet->cells())
            if (cutting->area.contains(p) && !(sameSheet && dest.contains(p)))
                (sameSheet ? contents : cleared).set(p, formula::CellContent());
    }
    const std::int64_t total = dest.count();
    std::int64_t done = 0;
    for (int r = dest.top; r <= dest.bottom; ++r) {
        for (int c = dest.left; c <= dest.right; ++c, ++done) {
            if (progress && done % 65536 == 65535)
                progress(double(done) / double(total));
            const CellPos p{r, c};
            if (covered(p))
                continue;
            const formula::CellContent& source =
                fill ? block.at(0, 0) : block.at(r - dest.top, c - dest.left);
            if (block.origin && source.kind() == formula::CellContent::Kind::Formula) {
                const CellPos from = fill ? *block.origin
                                          : CellPos{block.origin->row + (r - dest.top),
                                                    block.origin->column + (c - dest.left)};
                contents.set(p, formula::CellContent::formula(moveReferences(
                                    source.textValue(), r - from.row, c - from.column)));
            } else {
                contents.set(p, source);
            }
        }
    }
    if (!cleared.empty())
        cutting->sheet->writeContents(cleared, {cutting->area});
    Areas areas{dest};
    if (cutting && cutting->sheet.get() == &target && !contents.empty() &&
        !dest.contains(cutting->area.topLeft()))
        areas.push_back(cutting->area);
    target.writeContents(contents, areas);
    return dest;
}

} // namespace quillet::sheet
