#include "calc/model.h"
#include "calc/model_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/AddressConvention.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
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
using detail::addressesOf;
using detail::rangesOf;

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

} // namespace quillet::calc
