#include "calc/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapeDescriptor.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/AddressConvention.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XFormulaTokens.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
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

void fail(std::int32_t number, std::u16string_view description) {
    throw host::Error(number, std::u16string(description));
}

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

Reference<css::uno::XInterface> rangesOf(const Reference<css::sheet::XSpreadsheetDocument>& doc,
                                         const Reference<css::sheet::XSpreadsheet>& sheet,
                                         std::int16_t index, const Areas& areas) {
    if (areas.size() == 1) {
        const Area& a = areas.front();
        return sheet->getCellRangeByPosition(a.left - 1, a.top - 1, a.right - 1, a.bottom - 1);
    }
    const Reference<css::lang::XMultiServiceFactory> factory(doc, UNO_QUERY_THROW);
    const Reference<css::sheet::XSheetCellRangeContainer> container(
        factory->createInstance(rtl::OUString("com.sun.star.sheet.SheetCellRanges")),
        UNO_QUERY_THROW);
    container->addRangeAddresses(toCalc(areas, index), false);
    return container;
}

css::uno::Sequence<css::table::CellRangeAddress>
addressesOf(const Reference<css::uno::XInterface>& found) {
    if (const Reference<css::sheet::XSheetCellRanges> ranges{found, UNO_QUERY}; ranges.is())
        return ranges->getRangeAddresses();
    if (const Reference<css::sheet::XCellRangeAddressable> range{found, UNO_QUERY}; range.is()) {
        const css::table::CellRangeAddress address = range->getRangeAddress();
        return css::uno::Sequence<css::table::CellRangeAddress>(&address, 1);
    }
    return {};
}

std::u16string shapeKind(const rtl::OUString& type) {
    // "com.sun.star.drawing.RectangleShape" → "Rectangle".
    std::u16string kind = u16(type);
    if (const auto dot = kind.rfind(u'.'); dot != std::u16string::npos)
        kind.erase(0, dot + 1);
    if (kind.ends_with(u"Shape"))
        kind.resize(kind.size() - 5);
    if (kind == u"Ellipse")
        return u"Oval";
    if (kind == u"OLE2")
        return u"ChartObject";
    if (kind == u"GraphicObject")
        return u"Picture";
    return kind.empty() ? u"Shape" : kind;
}

// The only way Calc names a shape's kind; marked deprecated in its IDL with
// nothing to replace it.
rtl::OUString shapeType(const Reference<css::drawing::XShape>& shape) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return shape->getShapeType();
#pragma GCC diagnostic pop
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

// ---- Worksheet --------------------------------------------------------------

Worksheet::Worksheet(Workbook* book, Reference<css::sheet::XSpreadsheet> sheet, std::u16string name,
                     std::int16_t index)
    : m_book(book), m_sheet(std::move(sheet)), m_name(std::move(name)), m_index(index) {
}

void Worksheet::checkAlive() const {
    if (!m_book)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    m_book->checkAlive();
}

Application& Worksheet::app() const {
    checkAlive();
    return *m_book->app();
}

std::u16string Worksheet::Name() {
    checkAlive();
    return m_name;
}

bool Worksheet::ProtectContents() {
    Application& application = app();
    const std::uint64_t seen = application.cache().othersChanges();
    return application.call([&] {
        m_protected = Reference<css::util::XProtectable>(m_sheet, UNO_QUERY_THROW)->isProtected();
        m_protectionReadAt = seen;
        return m_protected;
    });
}

bool Worksheet::protectedNow() {
    if (m_protectionReadAt && *m_protectionReadAt == app().cache().othersChanges())
        return m_protected;
    return ProtectContents();
}

ComPtr<host::Workbook> Worksheet::Parent() {
    checkAlive();
    return ComPtr<host::Workbook>(m_book);
}

ComPtr<calc::Range> Worksheet::rangeOf(Areas areas) {
    return com::make<calc::Range>(ComPtr<Worksheet>(this), std::move(areas));
}

ComPtr<host::Range> Worksheet::Cells() {
    checkAlive();
    return rangeOf({{1, 1, formula::kMaxRow, formula::kMaxColumn}});
}

ComPtr<host::Range> Worksheet::Range(std::u16string_view reference) {
    checkAlive();
    const auto parsed = formula::parseReference(reference);
    if (!parsed || parsed->book ||
        (parsed->sheet && !formula::equalsIgnoringAsciiCase(*parsed->sheet, m_name)))
        fail(host::kFailed, host::text::kApplicationDefined);
    Areas areas;
    for (const formula::AreaRef& a : parsed->areas)
        areas.push_back({a.first.row, a.first.column, a.last.row, a.last.column});
    return rangeOf(std::move(areas));
}

ComPtr<host::Range> Worksheet::UsedRange() {
    if (app().batch().waitsFor(this))
        app().batch().flush();
    return app().call([&]() -> ComPtr<host::Range> {
        const Reference<css::sheet::XSheetCellCursor> cursor = m_sheet->createCursor();
        const Reference<css::sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
        used->gotoStartOfUsedArea(false);
        used->gotoEndOfUsedArea(true);
        const auto address = Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)
                                 ->getRangeAddress();
        return rangeOf({fromCalc(address)});
    });
}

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

// ---- Window, Workbook -------------------------------------------------------

std::u16string Window::Caption() {
    if (!m_book)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    return m_book->Name();
}

ComPtr<host::Workbook> Window::Workbook() {
    return ComPtr<host::Workbook>(m_book);
}

Workbook::Workbook(Application* app, Reference<css::frame::XModel> model)
    : m_app(app), m_model(std::move(model)), m_window(com::make<calc::Window>(this)) {
    m_document.set(m_model, UNO_QUERY_THROW);
    refreshName();
    refreshReadOnly();
    m_app->call([&] { m_app->cache().watch(m_model); });
}

void Workbook::refreshReadOnly() {
    m_readOnly = m_app->call(
        [&] { return Reference<css::frame::XStorable>(m_model, UNO_QUERY_THROW)->isReadonly(); });
}

void Workbook::checkAlive() const {
    if (!m_app)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
}

void Workbook::refreshName() {
    m_name = m_app->call(
        [&] { return u16(Reference<css::frame::XTitle>(m_model, UNO_QUERY_THROW)->getTitle()); });
}

std::u16string Workbook::Name() {
    checkAlive();
    return m_name;
}

Reference<css::frame::XController> Workbook::controller() const {
    checkAlive();
    return m_app->call([&] {
        Reference<css::frame::XController> c = m_model->getCurrentController();
        if (!c.is())
            fail(host::kObjectDeleted, host::text::kObjectDeleted);
        return c;
    });
}

ComPtr<Worksheet> Workbook::worksheetAt(std::int16_t index) {
    checkAlive();
    for (const auto& s : m_sheets)
        if (s->index() == index)
            return s;
    return m_app->call([&] {
        const Reference<css::container::XIndexAccess> sheets(m_document->getSheets(),
                                                             UNO_QUERY_THROW);
        const Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(index), UNO_QUERY_THROW);
        const std::u16string name =
            u16(Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName());
        auto made = com::make<Worksheet>(this, sheet, name, index);
        m_sheets.push_back(made);
        return made;
    });
}

ComPtr<Worksheet> Workbook::worksheet(std::u16string_view name) {
    checkAlive();
    const std::int32_t count = m_app->call([&] {
        return Reference<css::container::XIndexAccess>(m_document->getSheets(), UNO_QUERY_THROW)
            ->getCount();
    });
    for (std::int16_t i = 0; i < count; ++i) {
        auto sheet = worksheetAt(i);
        if (formula::equalsIgnoringAsciiCase(sheet->name(), name))
            return sheet;
    }
    return {};
}

ComPtr<Worksheet> Workbook::activeWorksheet() {
    checkAlive();
    const std::int16_t index = m_app->call([&] {
        const Reference<css::sheet::XSpreadsheetView> view(controller(), UNO_QUERY_THROW);
        const Reference<css::sheet::XCellRangeAddressable> anyCell(
            view->getActiveSheet()->getCellByPosition(0, 0), UNO_QUERY_THROW);
        return anyCell->getRangeAddress().Sheet;
    });
    return worksheetAt(index);
}

ComPtr<host::Sheet> Workbook::ActiveSheet() {
    if (!m_app)
        return {};
    return activeWorksheet();
}

void Workbook::activate(const ComPtr<Worksheet>& sheet) {
    const auto before = activeWorksheet();
    m_app->call([&] {
        Reference<css::sheet::XSpreadsheetView>(controller(), UNO_QUERY_THROW)
            ->setActiveSheet(sheet->sheet());
    });
    if (before.get() != sheet.get())
        m_app->raiseSheetActivate(sheet);
}

void Workbook::select(const ComPtr<Worksheet>& sheet, const Areas& areas) {
    if (areas.empty())
        fail(host::kInvalidArgument, host::text::kInvalidArgument);
    activate(sheet);
    m_app->call([&] {
        const Reference<css::view::XSelectionSupplier> selection(controller(), UNO_QUERY_THROW);
        selection->select(
            css::uno::Any(rangesOf(m_document, sheet->sheet(), sheet->index(), areas)));
    });
    m_app->raiseSheetSelectionChange(sheet, sheet->rangeOf(areas));
}

sal_Int32 Workbook::booleanFormat() {
    if (!m_booleanFormat) {
        const Reference<css::util::XNumberFormatsSupplier> supplier(m_model, UNO_QUERY_THROW);
        const Reference<css::util::XNumberFormatTypes> types(supplier->getNumberFormats(),
                                                             UNO_QUERY_THROW);
        m_booleanFormat =
            types->getStandardFormat(css::util::NumberFormat::LOGICAL, css::lang::Locale());
    }
    return *m_booleanFormat;
}

const Reference<css::sheet::XFormulaParser>& Workbook::hostGrammar() {
    if (!m_hostGrammar.is()) {
        const Reference<css::lang::XMultiServiceFactory> factory(m_model, UNO_QUERY_THROW);
        m_hostGrammar.set(
            factory->createInstance(rtl::OUString("com.sun.star.sheet.FormulaParser")),
            UNO_QUERY_THROW);
        const Reference<css::beans::XPropertySet> properties(m_hostGrammar, UNO_QUERY_THROW);
        // The host's A1 grammar: "," between arguments, Sheet1!A1, English
        // function names; without the leading "=".
        properties->setPropertyValue(rtl::OUString("FormulaConvention"),
                                     css::uno::Any(css::sheet::AddressConvention::XL_OOX));
        properties->setPropertyValue(rtl::OUString("CompileEnglish"), css::uno::Any(true));
    }
    return m_hostGrammar;
}

void Workbook::detach() {
    m_app->batch().forget(this);
    m_app->cache().unwatch(m_model);
    for (const auto& s : m_sheets) {
        m_app->cache().dropSheet(s.get());
        s->detach();
    }
    m_sheets.clear();
    m_window->detach();
    m_app = nullptr;
}

void Workbook::close() {
    if (!m_app)
        return;
    Application* app = m_app;
    // Inside its undo context, which closes with it.
    app->batch().flushQuietly();
    app->undo().closing(*this);
    try {
        Reference<css::util::XCloseable>(m_model, UNO_QUERY_THROW)->close(true);
    } catch (...) {
        // An office that went away has closed it already.
    }
    detach();
    m_model.clear();
    m_document.clear();
    m_hostGrammar.clear();
    std::erase_if(app->m_workbooks, [&](const ComPtr<Workbook>& b) { return b.get() == this; });
    if (app->m_active.get() == this)
        app->m_active = app->m_workbooks.empty() ? nullptr : app->m_workbooks.back();
}

// ---- WorksheetFunction ------------------------------------------------------

double WorksheetFunction::Find(std::u16string_view findText, std::u16string_view withinText,
                               double start) {
    return cells::findText(findText, withinText, start);
}

std::u16string WorksheetFunction::Replace(std::u16string_view oldText, double start,
                                          double numChars, std::u16string_view newText) {
    return cells::replaceText(oldText, start, numChars, newText);
}

// ---- Application ------------------------------------------------------------

Application::Application(Reference<css::uno::XComponentContext> context,
                         std::function<bool()> alive)
    : m_context(std::move(context)), m_alive(std::move(alive)),
      m_worksheetFunction(com::make<calc::WorksheetFunction>()),
      m_commandBars(com::make<CommandBarSet>()) {
    m_undo.setBeforeInputEnds([this](std::uint64_t input) { m_batch.inputEnded(input); });
}

Application::~Application() {
    m_sinks.clear();
    try {
        closeAll();
    } catch (...) {
        // Nobody to tell at the end.
    }
    if (m_commandBars)
        m_commandBars->detach();
}

void Application::rethrow() const {
    try {
        throw;
    } catch (const css::lang::DisposedException&) {
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    } catch (const css::uno::Exception& e) {
        // The pipe's end of a dying office: its process may not have ended
        // yet, but nothing will ever answer again.
        if (!officeAlive() || e.Message.indexOf("URP bridge") >= 0)
            fail(host::kObjectDeleted, host::text::kObjectDeleted);
        fail(host::kFailed, u16(e.Message).empty() ? std::u16string(host::text::kApplicationDefined)
                                                   : u16(e.Message));
    }
}

ComPtr<Workbook> Application::load(const std::u16string& url, bool asTemplate,
                                   const FileFormat* format, bool visible) {
    return call([&] {
        const Reference<css::frame::XComponentLoader> loader(css::frame::Desktop::create(m_context),
                                                             UNO_QUERY_THROW);
        // Headless, a document without Hidden brings the office down. A file
        // from outside runs none of its macros and updates none of its links;
        // no interaction handler: a question (a password) fails the load.
        std::vector<css::beans::PropertyValue> args;
        auto arg = [&](const char* name, css::uno::Any value) {
            css::beans::PropertyValue p;
            p.Name = rtl::OUString::createFromAscii(name);
            p.Value = std::move(value);
            args.push_back(std::move(p));
        };
        arg("Hidden", css::uno::Any(!visible));
        if (!asTemplate) {
            arg("MacroExecutionMode", css::uno::Any(css::document::MacroExecMode::NEVER_EXECUTE));
            arg("UpdateDocMode", css::uno::Any(css::document::UpdateDocMode::NO_UPDATE));
            arg("ReadOnly", css::uno::Any(false));
        }
        if (format && *format->options) {
            arg("FilterName", css::uno::Any(rtl::OUString::createFromAscii(format->filter)));
            arg("FilterOptions", css::uno::Any(rtl::OUString::createFromAscii(format->options)));
        }
        const Reference<css::lang::XComponent> component = loader->loadComponentFromURL(
            ou(url), rtl::OUString("_blank"), 0,
            css::uno::Sequence<css::beans::PropertyValue>(args.data(), sal_Int32(args.size())));
        const Reference<css::frame::XModel> model(component, UNO_QUERY);
        if (!model.is() || !Reference<css::sheet::XSpreadsheetDocument>(model, UNO_QUERY).is()) {
            if (const Reference<css::util::XCloseable> other{component, UNO_QUERY}; other.is())
                other->close(true);
            fail(host::kFailed, u"Calc could not open it as a spreadsheet (unreadable, "
                                u"password-protected, or of another kind)");
        }
        auto book = adopt(model);
        activateWorkbook(book);
        return book;
    });
}

ComPtr<Workbook> Application::workbookOf(const Reference<css::frame::XModel>& model) const {
    for (const auto& book : m_workbooks)
        if (book->model() == model)
            return book;
    return {};
}

ComPtr<Workbook> Application::adopt(const Reference<css::frame::XModel>& model) {
    if (auto known = workbookOf(model))
        return known;
    return call([&] {
        auto book = com::make<Workbook>(this, model);
        m_workbooks.push_back(book);
        if (!m_screenUpdating)
            applyScreenUpdating(*book, false);
        if (m_calculation == host::xlCalculationManual)
            Reference<css::sheet::XCalculatable>(model, UNO_QUERY_THROW)
                ->enableAutomaticCalculation(false);
        return book;
    });
}

void Application::forget(const Reference<css::frame::XModel>& model) {
    const ComPtr<Workbook> book = workbookOf(model);
    if (!book)
        return;
    book->detach();
    std::erase_if(m_workbooks, [&](const ComPtr<Workbook>& b) { return b.get() == book.get(); });
    if (m_active.get() == book.get())
        m_active = m_workbooks.empty() ? nullptr : m_workbooks.back();
}

ComPtr<Workbook> Application::newWorkbook(bool visible) {
    return load(u"private:factory/scalc", true, nullptr, visible);
}

ComPtr<Workbook> Application::openWorkbook(const std::string& name, bool visible) {
    const std::string path = std::filesystem::absolute(name).string();
    rtl::OUString url;
    // The office turns the name back into bytes the same way.
    const rtl::OUString system(path.data(), sal_Int32(path.size()), osl_getThreadTextEncoding());
    osl::FileBase::getFileURLFromSystemPath(system, url);
    if (url.isEmpty())
        fail(host::kFailed, u"The file name cannot be opened.");
    return load(u16(url), false, formatOf(path), visible);
}

void Application::activateWorkbook(const ComPtr<Workbook>& book) {
    if (m_active.get() == book.get())
        return;
    m_active = book;
    raiseWindowActivate(book);
}

void Application::forgetAll() {
    for (const auto& book : m_workbooks)
        book->detach();
    m_workbooks.clear();
    m_active = nullptr;
    m_cache.clear();
}

void Application::closeAll() {
    const auto books = m_workbooks;
    for (const auto& book : books)
        book->close();
    m_workbooks.clear();
    m_active = nullptr;
    m_cache.clear();
}

ComPtr<host::Sheet> Application::ActiveSheet() {
    return m_active ? m_active->ActiveSheet() : ComPtr<host::Sheet>();
}

ComPtr<host::Workbook> Application::ActiveWorkbook() {
    return m_active;
}

ComPtr<host::Window> Application::ActiveWindow() {
    return m_active ? ComPtr<host::Window>(m_active->window()) : ComPtr<host::Window>();
}

ComPtr<host::Dispatch> Application::Selection() {
    if (!m_active)
        return {};
    const ComPtr<Worksheet> sheet = m_active->activeWorksheet();
    return call([&]() -> ComPtr<host::Dispatch> {
        const Reference<css::view::XSelectionSupplier> supplier(m_active->controller(),
                                                                UNO_QUERY_THROW);
        const Reference<css::uno::XInterface> selected(supplier->getSelection(), UNO_QUERY);
        const auto addresses = addressesOf(selected);
        if (addresses.hasElements()) {
            Areas areas;
            for (const auto& a : addresses)
                areas.push_back(fromCalc(a));
            return sheet->rangeOf(std::move(areas));
        }
        Reference<css::drawing::XShape> shape(selected, UNO_QUERY);
        if (const Reference<css::drawing::XShapes> shapes{selected, UNO_QUERY};
            !shape.is() && shapes.is() && shapes->getCount() > 0)
            shape.set(shapes->getByIndex(0), UNO_QUERY);
        if (shape.is()) {
            std::u16string name;
            if (const Reference<css::container::XNamed> named{shape, UNO_QUERY}; named.is())
                name = u16(named->getName());
            return com::make<Shape>(shapeKind(shapeType(shape)), name);
        }
        return {};
    });
}

ComPtr<host::Range> Application::ActiveCell() {
    if (!m_active)
        fail(host::kObjectNotSet, host::text::kObjectNotSet);
    const ComPtr<Worksheet> sheet = m_active->activeWorksheet();
    // Calc's API has no active cell; the view data holds the cursor of each
    // sheet: "zoom…;active sheet;tw:…;column/row/…;column/row/…".
    const std::u16string data = call([&] {
        rtl::OUString text;
        m_active->controller()->getViewData() >>= text;
        return u16(text);
    });
    std::vector<std::u16string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= data.size(); ++i)
        if (i == data.size() || data[i] == u';') {
            fields.push_back(data.substr(start, i - start));
            start = i + 1;
        }
    const std::size_t at = 3 + std::size_t(sheet->index());
    int column = 1;
    int row = 1;
    if (at < fields.size()) {
        const std::u16string& f = fields[at];
        std::vector<int> numbers;
        int n = 0;
        bool digits = false;
        for (char16_t c : f) {
            if (c >= u'0' && c <= u'9') {
                n = n * 10 + (c - u'0');
                digits = true;
            } else {
                if (digits)
                    numbers.push_back(n);
                n = 0;
                digits = false;
                if (numbers.size() == 2)
                    break;
            }
        }
        if (digits && numbers.size() < 2)
            numbers.push_back(n);
        if (numbers.size() >= 2) {
            column = numbers[0] + 1;
            row = numbers[1] + 1;
        }
    }
    return sheet->rangeOf({Area::cell({row, column})});
}

void Application::applyScreenUpdating(Workbook& book, bool on) {
    // Calc counts its locks: one lock per switch to off, one unlock back.
    if (on)
        book.model()->unlockControllers();
    else
        book.model()->lockControllers();
}

void Application::forEachDocument(const std::function<void(Workbook&)>& apply) {
    // A document closed in Calc, or an office that went away, has nothing
    // left to set: the others still get the setting, and it holds for
    // documents opened later.
    for (const auto& book : m_workbooks) {
        try {
            call([&] { apply(*book); });
        } catch (const host::Error& e) {
            if (e.number() != host::kObjectDeleted)
                throw;
        }
    }
}

void Application::afterFlush(const std::function<void()>& apply) {
    // A failed flush must not keep the settings a run switched: the host
    // stays usable, and the failure still reaches the run. Cells of a
    // document or office gone went with it.
    std::optional<host::Error> failed;
    try {
        m_batch.flush();
    } catch (const host::Error& e) {
        failed = e;
    }
    apply();
    if (failed && failed->number() != host::kObjectDeleted)
        throw *failed;
}

void Application::setScreenUpdating(bool on) {
    afterFlush([&] {
        if (on == m_screenUpdating)
            return;
        forEachDocument([&](Workbook& book) { applyScreenUpdating(book, on); });
        m_screenUpdating = on;
    });
}

void Application::setEnableEvents(bool on) {
    afterFlush([&] { m_enableEvents = on; });
}

void Application::unadvise(host::ApplicationEvents* sink) noexcept {
    m_batch.flushQuietly();
    m_sinks.unadvise(sink);
}

void Application::setCalculation(std::int32_t mode) {
    if (mode != host::xlCalculationManual && mode != host::xlCalculationAutomatic)
        fail(host::kFailed, u"Unable to set the Calculation property of the Application class");
    afterFlush([&] {
        forEachDocument([&](Workbook& book) {
            Reference<css::sheet::XCalculatable>(book.model(), UNO_QUERY_THROW)
                ->enableAutomaticCalculation(mode == host::xlCalculationAutomatic);
        });
        m_calculation = mode;
    });
}

// Calc's own PROPER maps some letters to longer or different texts and
// then loses letters ("ß ǅ ﬁ éCOLE" came back as "ẞ Ǆ F  Éole"): the
// host's function is computed here instead, one UTF-16 code unit to one, as
// Find and Replace are.
std::u16string Application::Proper(std::u16string_view text) {
    return cells::properCase(text);
}

ComPtr<host::WorksheetFunction> Application::WorksheetFunction() {
    return m_worksheetFunction;
}

ComPtr<host::CommandBars> Application::CommandBars() {
    return m_commandBars;
}

void Application::deliver(const std::function<void(host::ApplicationEvents&)>& call) {
    if (m_enableEvents)
        deliverDecided(call);
}

void Application::deliverDecided(const std::function<void(host::ApplicationEvents&)>& call) {
    for (const auto& entry : m_sinks.snapshot()) {
        if (!m_sinks.stillAdvised(entry))
            continue;
        try {
            call(*entry.sink);
        } catch (const host::Error& e) {
            std::fprintf(stderr, "an event handler failed: %s\n", e.what());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "an event handler failed: %s\n", e.what());
        }
    }
}

void Application::raiseSheetActivate(const ComPtr<host::Sheet>& sheet) {
    deliver([&](host::ApplicationEvents& s) { s.SheetActivate(sheet); });
}

void Application::raiseSheetChange(const ComPtr<host::Sheet>& sheet,
                                   const ComPtr<host::Range>& target) {
    deliver([&](host::ApplicationEvents& s) { s.SheetChange(sheet, target); });
}

void Application::raiseSheetSelectionChange(const ComPtr<host::Sheet>& sheet,
                                            const ComPtr<host::Range>& target) {
    deliver([&](host::ApplicationEvents& s) { s.SheetSelectionChange(sheet, target); });
}

void Application::raiseWindowActivate(const ComPtr<Workbook>& book) {
    deliver([&](host::ApplicationEvents& s) { s.WindowActivate(book, book->window()); });
}

} // namespace quillet::calc
