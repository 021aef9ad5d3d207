#include "calc/model.h"
#include "calc/model_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/util/XCloseable.hpp>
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

namespace {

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

} // namespace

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
