#include "calc/model.h"
#include "calc/model_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XFormulaTokens.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <osl/file.hxx>
#include <osl/thread.h>

#include "calc/calc_command_bars.h"
#include "calc/file_formats.h"
#include "calc/uno_text.h"
#include "cells/a1.h"
#include "cells/ascii.h"
#include "cells/proper.h"
#include "cells/text_functions.h"
#include "cells/tokenizer.h"
#include "cells/typed.h"

namespace quillet::calc {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using detail::addressesOf;
using detail::rangesOf;

namespace {

// The value of a cell the host shows as TRUE or FALSE: Calc keeps a boolean
// as the number 1 or 0 in a boolean number format.
bool isBooleanFormat(const Reference<css::uno::XInterface>& document,
                     const Reference<css::table::XCell>& cell) {
    const Reference<css::beans::XPropertySet> cellProperties(cell, UNO_QUERY_THROW);
    const sal_Int32 key =
        cellProperties->getPropertyValue(rtl::OUString("NumberFormat")).get<sal_Int32>();
    const Reference<css::util::XNumberFormatsSupplier> formats(document, UNO_QUERY_THROW);
    const Reference<css::beans::XPropertySet> format = formats->getNumberFormats()->getByKey(key);
    const sal_Int16 type = format->getPropertyValue(rtl::OUString("Type")).get<sal_Int16>();
    return (type & css::util::NumberFormat::LOGICAL) != 0;
}

std::u16string numberFormula(double value, const Reference<css::uno::XInterface>& document,
                             const Reference<css::table::XCell>& cell) {
    if ((value == 0.0 || value == 1.0) && isBooleanFormat(document, cell))
        return value == 1.0 ? u"TRUE" : u"FALSE";
    return formula::numberText(value);
}

std::u16string textFormula(const rtl::OUString& text) {
    return formula::formulaText(formula::CellContent::text(u16(text)));
}

class RangeEnum final : public com::Object<host::RangeEnum> {
public:
    RangeEnum(ComPtr<Worksheet> sheet, Areas areas)
        : m_sheet(std::move(sheet)), m_areas(std::move(areas)) {
        if (!m_areas.empty())
            m_row = m_areas.front().top, m_column = m_areas.front().left;
    }

    ComPtr<host::Range> Next() override {
        if (m_area >= m_areas.size())
            return {};
        m_sheet->checkAlive();
        const int row = m_row;
        const int column = m_column;
        const Area& a = m_areas[m_area];
        if (m_column < a.right) {
            ++m_column;
        } else if (m_row < a.bottom) {
            ++m_row;
            m_column = a.left;
        } else if (++m_area < m_areas.size()) {
            m_row = m_areas[m_area].top;
            m_column = m_areas[m_area].left;
        }
        return m_sheet->rangeOf({Area::cell({row, column})});
    }

private:
    ComPtr<Worksheet> m_sheet;
    Areas m_areas;
    std::size_t m_area = 0;
    int m_row = 1;
    int m_column = 1;
};

} // namespace

// ---- Range ------------------------------------------------------------------

Range::Range(ComPtr<calc::Worksheet> sheet, Areas areas)
    : m_sheet(std::move(sheet)), m_areas(std::move(areas)) {
}

Reference<css::uno::XInterface> Range::calcRange() const {
    return rangesOf(
        Reference<css::sheet::XSpreadsheetDocument>(m_sheet->book()->model(), UNO_QUERY_THROW),
        m_sheet->sheet(), m_sheet->index(), m_areas);
}

ComPtr<host::Range> Range::Cells() {
    m_sheet->checkAlive();
    return ComPtr<host::Range>(this);
}

std::int64_t Range::Count() {
    m_sheet->checkAlive();
    return countCells(m_areas);
}

bool Range::MergeCells() {
    return m_sheet->app().call([&] {
        const auto& sheet = m_sheet->sheet();
        for (const Area& a : m_areas) {
            // Calc's getIsMerged is true for a range touching a merged area's
            // first cell and false for every other cell of it; the host says
            // true only when merged areas cover the whole range.
            Areas covered;
            for (int r = a.top; r <= a.bottom; ++r) {
                for (int c = a.left; c <= a.right; ++c) {
                    if (std::any_of(covered.begin(), covered.end(), [&](const Area& m) {
                            return m.contains(cells::CellPos{r, c});
                        }))
                        continue;
                    const Reference<css::sheet::XSheetCellRange> cell(
                        sheet->getCellRangeByPosition(c - 1, r - 1, c - 1, r - 1), UNO_QUERY_THROW);
                    const Reference<css::sheet::XSheetCellCursor> cursor =
                        sheet->createCursorByRange(cell);
                    cursor->collapseToMergedArea();
                    const Area merged = fromCalc(
                        Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)
                            ->getRangeAddress());
                    if (merged.count() == 1)
                        return false;
                    covered.push_back(merged);
                }
            }
        }
        return true;
    });
}

ComPtr<host::Range> Range::SpecialCells(std::int32_t type) {
    Application& app = m_sheet->app();
    if (type != host::xlCellTypeConstants && type != host::xlCellTypeVisible)
        fail(host::kFailed, u"Unable to get the SpecialCells property of the Range class");
    flushWrittenIn(m_areas);
    Areas found = app.call([&] {
        if (type == host::xlCellTypeConstants) {
            const Reference<css::sheet::XCellRangesQuery> query(calcRange(), UNO_QUERY_THROW);
            return rowMajor(addressesOf(query->queryContentCells(css::sheet::CellFlags::VALUE |
                                                                 css::sheet::CellFlags::DATETIME |
                                                                 css::sheet::CellFlags::STRING)));
        }
        // Calc's queryVisibleCells on a set of ranges answers with one wrong
        // rectangle when the sheet has a hidden row; on one range it is
        // right. So one range, the areas' bounds, and each area's share.
        const Area bounds = boundsOf(m_areas);
        const Reference<css::sheet::XCellRangesQuery> query(
            m_sheet->sheet()->getCellRangeByPosition(bounds.left - 1, bounds.top - 1,
                                                     bounds.right - 1, bounds.bottom - 1),
            UNO_QUERY_THROW);
        Areas visible;
        for (const auto& a : addressesOf(query->queryVisibleCells()))
            visible.push_back(fromCalc(a));
        return visibleShares(m_areas, visible);
    });
    if (found.empty())
        fail(host::kNoCellsFound, host::text::kNoCellsFound);
    if (type == host::xlCellTypeConstants) {
        // The cells a run is about to read: read them now, an area a call.
        readAhead(found);
        m_sheet->ProtectContents();
    }
    return m_sheet->rangeOf(std::move(found));
}

void Range::readAhead(const Areas& areas) {
    Application& app = m_sheet->app();
    ReadCache& cache = app.cache();
    const calc::Worksheet* key = m_sheet.get();
    app.call([&] {
        const auto& sheet = m_sheet->sheet();
        for (const Area& a : areas) {
            const Reference<css::sheet::XCellRangeData> data(
                sheet->getCellRangeByPosition(a.left - 1, a.top - 1, a.right - 1, a.bottom - 1),
                UNO_QUERY_THROW);
            const auto rows = data->getDataArray();
            for (sal_Int32 r = 0; r < rows.getLength(); ++r) {
                const auto& row = rows[r];
                for (sal_Int32 c = 0; c < row.getLength(); ++c) {
                    const int hostRow = a.top + r;
                    const int hostColumn = a.left + c;
                    rtl::OUString text;
                    double value = 0;
                    if (row[c] >>= text) {
                        cache.put(key, hostRow, hostColumn, textFormula(text));
                    } else if (row[c] >>= value) {
                        if (value == 0.0 || value == 1.0) {
                            cache.drop(key, hostRow, hostColumn); // read on demand
                            continue;
                        }
                        cache.put(key, hostRow, hostColumn, formula::numberText(value));
                    }
                }
            }
        }
    });
}

ComPtr<host::RangeEnum> Range::NewEnum() {
    m_sheet->checkAlive();
    return com::make<RangeEnum>(m_sheet, m_areas);
}

std::u16string Range::Address(bool external) {
    m_sheet->checkAlive();
    const auto refs = absoluteRefs(m_areas);
    if (!external)
        return formula::address(refs);
    return formula::externalAddress(m_sheet->book()->Name(), m_sheet->name(), refs);
}

void Range::flushWrittenIn(const Areas& areas) {
    WriteBatch& batch = m_sheet->app().batch();
    if (batch.waitsIn(m_sheet.get(), areas))
        batch.flush();
}

std::u16string Range::readCell(int row, int column) {
    Application& app = m_sheet->app();
    if (app.batch().waits(m_sheet.get(), row, column))
        app.batch().flush();
    ReadCache& cache = app.cache();
    if (auto cached = cache.find(m_sheet.get(), row, column))
        return *cached;
    return app.call([&]() -> std::u16string {
        const Reference<css::table::XCell> cell =
            m_sheet->sheet()->getCellByPosition(column - 1, row - 1);
        // A constant read is kept as one read ahead is: the write that
        // follows it may then wait in the batch.
        const auto kept = [&](std::u16string text) {
            cache.put(m_sheet.get(), row, column, text);
            return text;
        };
        switch (cell->getType()) {
        case css::table::CellContentType_EMPTY:
            return {};
        case css::table::CellContentType_VALUE:
            return kept(numberFormula(cell->getValue(), m_sheet->book()->model(), cell));
        case css::table::CellContentType_TEXT:
            return kept(
                textFormula(Reference<css::text::XTextRange>(cell, UNO_QUERY_THROW)->getString()));
        case css::table::CellContentType_FORMULA:
        default: {
            const Reference<css::sheet::XFormulaTokens> tokens(cell, UNO_QUERY_THROW);
            css::table::CellAddress at;
            at.Sheet = m_sheet->index();
            at.Column = column - 1;
            at.Row = row - 1;
            return std::u16string(u"=").append(
                u16(m_sheet->book()->hostGrammar()->printFormula(tokens->getTokens(), at)));
        }
        }
    });
}

std::u16string Range::Formula() {
    m_sheet->checkAlive();
    return readCell(m_areas.front().top, m_areas.front().left);
}

void Range::setFormula(std::u16string_view text) {
    Application& app = m_sheet->app();
    // Calc's API writes into a read-only document and a protected sheet;
    // the host refuses.
    if (m_sheet->book()->readOnly())
        fail(host::kFailed, u"The workbook is open read-only; its cells cannot be changed.");
    if (m_sheet->protectedNow())
        fail(host::kSheetProtected, host::text::kProtected);
    const std::optional<formula::CellContent> content = formula::parseAsTyped(text);
    if (!content)
        fail(host::kFailed, formula::kFormulaErrorMessage);
    using Kind = formula::CellContent::Kind;
    ReadCache& cache = app.cache();
    const std::uint64_t input = app.undo().currentInput();
    if (const auto read = textRead(*content)) {
        // Opens the input event's undo context now, as the write would.
        app.undo().beforeWrite(*m_sheet->book(), 0);
        const Area& cell = m_areas.front();
        app.batch().add(m_sheet, cell.top, cell.left, *read, std::u16string(content->textValue()),
                        input);
        cache.put(m_sheet.get(), cell.top, cell.left, formula::formulaText(*content));
        app.raiseSheetChange(m_sheet, ComPtr<host::Range>(this));
        return;
    }
    app.batch().beforeWrite(m_sheet.get(), m_areas, input);
    app.undo().beforeWrite(*m_sheet->book(), Count());
    app.call([&] {
        const auto& sheet = m_sheet->sheet();
        for (const Area& a : m_areas) {
            for (int r = a.top; r <= a.bottom; ++r) {
                for (int c = a.left; c <= a.right; ++c) {
                    const Reference<css::table::XCell> cell =
                        sheet->getCellByPosition(c - 1, r - 1);
                    switch (content->kind()) {
                    case Kind::Empty:
                        cell->setFormula(rtl::OUString());
                        cache.put(m_sheet.get(), r, c, {});
                        break;
                    case Kind::Text:
                        Reference<css::text::XTextRange>(cell, UNO_QUERY_THROW)
                            ->setString(ou(content->textValue()));
                        cache.put(m_sheet.get(), r, c, formula::formulaText(*content));
                        break;
                    case Kind::Number:
                        cell->setValue(content->numberValue());
                        cache.put(m_sheet.get(), r, c, formula::formulaText(*content));
                        break;
                    case Kind::Formula: {
                        css::table::CellAddress at;
                        at.Sheet = m_sheet->index();
                        at.Column = c - 1;
                        at.Row = r - 1;
                        const auto tokens = m_sheet->book()->hostGrammar()->parseFormula(
                            ou(std::u16string_view(content->textValue()).substr(1)), at);
                        Reference<css::sheet::XFormulaTokens>(cell, UNO_QUERY_THROW)
                            ->setTokens(tokens);
                        cache.drop(m_sheet.get(), r, c);
                        break;
                    }
                    case Kind::Boolean:
                        // Calc's own typing of TRUE keeps the number 1 only.
                        cell->setValue(content->booleanValue() ? 1.0 : 0.0);
                        Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)
                            ->setPropertyValue(rtl::OUString("NumberFormat"),
                                               css::uno::Any(m_sheet->book()->booleanFormat()));
                        cache.put(m_sheet.get(), r, c, formula::formulaText(*content));
                        break;
                    case Kind::Error:
                        // Calc recognises these as typed in English.
                        cell->setFormula(ou(formula::formulaText(*content)));
                        cache.drop(m_sheet.get(), r, c);
                        break;
                    }
                }
            }
        }
    });
    app.raiseSheetChange(m_sheet, ComPtr<host::Range>(this));
}

std::optional<std::u16string> Range::textRead(const formula::CellContent& written) {
    if (written.kind() != formula::CellContent::Kind::Text || m_areas.size() != 1 ||
        m_areas.front().count() != 1)
        return std::nullopt;
    const Area& cell = m_areas.front();
    const auto cached = m_sheet->app().cache().find(m_sheet.get(), cell.top, cell.left);
    if (!cached)
        return std::nullopt;
    const auto read = formula::parseAsTyped(*cached);
    if (!read || read->kind() != formula::CellContent::Kind::Text)
        return std::nullopt;
    return std::u16string(read->textValue());
}

bool Range::HasFormula() {
    Application& app = m_sheet->app();
    flushWrittenIn(m_areas);
    const Area& first = m_areas.front();
    if (m_areas.size() == 1 && first.count() == 1 &&
        app.cache().find(m_sheet.get(), first.top, first.left))
        return false; // only constants are read ahead
    return app.call([&] {
        const Reference<css::sheet::XCellRangesQuery> query(calcRange(), UNO_QUERY_THROW);
        const auto found = addressesOf(query->queryFormulaCells(css::sheet::FormulaResult::VALUE |
                                                                css::sheet::FormulaResult::STRING |
                                                                css::sheet::FormulaResult::ERROR));
        std::int64_t n = 0;
        for (const auto& a : found)
            n += fromCalc(a).count();
        return n == countCells(m_areas);
    });
}

std::u16string Range::Text() {
    Application& app = m_sheet->app();
    flushWrittenIn(m_areas);
    return app.call([&] {
        const Reference<css::text::XTextRange> cell(
            m_sheet->sheet()->getCellByPosition(m_areas.front().left - 1, m_areas.front().top - 1),
            UNO_QUERY_THROW);
        return u16(cell->getString());
    });
}

std::int32_t Range::Row() {
    m_sheet->checkAlive();
    return m_areas.front().top;
}

std::int32_t Range::Column() {
    m_sheet->checkAlive();
    return m_areas.front().left;
}

ComPtr<host::Worksheet> Range::Worksheet() {
    m_sheet->checkAlive();
    return m_sheet;
}

} // namespace quillet::calc
