#include "calc/model.h"
#include "calc/model_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/util/XProtectable.hpp>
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

// Does not return, and callers count on that: Worksheet::Range, for one, goes on to use the parsed
// reference without another test.
void fail(std::int32_t number, std::u16string_view description) {
    throw host::Error(number, std::u16string(description));
}

namespace detail {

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

} // namespace detail

// ---- Worksheet --------------------------------------------------------------

Worksheet::Worksheet(Workbook* book, Reference<css::sheet::XSpreadsheet> sheet, std::u16string name,
                     std::int16_t index)
    : m_book(book), m_sheet(std::move(sheet)), m_name(std::move(name)), m_index(index) {
}

// Two links can be cut: the sheet's to its workbook, and the workbook's to the Application. Either
// one missing means that the object is gone.
void Worksheet::checkAlive() const {
    if (!m_book)
        fail(host::kObjectDeleted, host::text::kObjectDeleted);
    m_book->checkAlive();
}

// The check comes first because m_book may be null; methods that begin with app() need no
// checkAlive of their own.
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

// Takes the areas as they are. Range's methods read the first area without a test, so callers must
// pass at least one.
ComPtr<calc::Range> Worksheet::rangeOf(Areas areas) {
    return com::make<calc::Range>(ComPtr<Worksheet>(this), std::move(areas));
}

ComPtr<host::Range> Worksheet::Cells() {
    checkAlive();
    return rangeOf({{1, 1, formula::kMaxRow, formula::kMaxColumn}});
}

// A sheet name in front is accepted if it is this sheet's own, compared without regard to ASCII
// case; a workbook name is refused. "A1:B3" becomes the area 1, 1, 3, 2, in the order top, left,
// bottom, right.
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

} // namespace quillet::calc
