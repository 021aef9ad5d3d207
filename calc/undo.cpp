#include "calc/undo.h"

#include <algorithm>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>

#include "calc/model.h"

namespace quillet::calc {

namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

// The host does not know which mode a run converts in.
constexpr char kTitle[] = "Quillet";
constexpr sal_Int32 kCalcsDefaultSteps = 100;
// More writes than one run makes on the largest sheet, several times over.
constexpr double kMostWrites = 68719476736.0; // 2^36

// What Calc trims an open context to: Tools ▸ Options ▸ Advanced ▸ Undo.
sal_Int32 undoSteps(const Reference<css::uno::XComponentContext>& context) {
    try {
        const auto provider = css::configuration::theDefaultProvider::get(context);
        css::beans::NamedValue path;
        path.Name = "nodepath";
        path.Value <<= rtl::OUString("/org.openoffice.Office.Common/Undo");
        const css::uno::Any argument(path);
        const Reference<css::container::XNameAccess> undo(
            provider->createInstanceWithArguments(
                rtl::OUString("com.sun.star.configuration.ConfigurationAccess"),
                css::uno::Sequence<css::uno::Any>(&argument, 1)),
            UNO_QUERY_THROW);
        sal_Int32 steps = 0;
        if ((undo->getByName(rtl::OUString("Steps")) >>= steps) && steps > 0)
            return steps;
    } catch (...) {
        // An office without the setting trims to its default.
    }
    return kCalcsDefaultSteps;
}

} // namespace

UndoContexts::UndoContexts() {
    if (auto* host = hosting::HostApplication::instance())
        host->addInputListener(this);
}

UndoContexts::~UndoContexts() {
    if (auto* host = hosting::HostApplication::instance())
        host->removeInputListener(this);
    close();
}

void UndoContexts::inputBegan() {
    m_inputs.push_back(++m_clock);
}

void UndoContexts::inputEnded() {
    if (m_inputs.empty())
        return; // began before we listened
    if (m_beforeInputEnds)
        m_beforeInputEnds(m_inputs.back());
    if (m_open && m_open->input == m_inputs.back())
        close();
    m_inputs.pop_back();
}

void UndoContexts::beforeWrite(const Workbook& book, std::int64_t cells,
                               std::uint64_t input) noexcept {
    if (input == 0 || std::find(m_inputs.begin(), m_inputs.end(), input) == m_inputs.end())
        return;
    if (!(m_open && m_open->input == input && m_open->book == &book)) {
        close();
        open(book, input);
    }
    if (!m_open)
        return;
    makeRoom(cells);
    if (m_open)
        m_open->filled.back() += cells;
}

void UndoContexts::open(const Workbook& book, std::uint64_t input) {
    try {
        Open opened;
        opened.book = &book;
        opened.input = input;
        opened.manager =
            Reference<css::document::XUndoManagerSupplier>(book.model(), UNO_QUERY_THROW)
                ->getUndoManager();
        // Half the steps: room for the person's own edits between two of
        // our writes.
        opened.capacity = std::max<std::int64_t>(2, undoSteps(book.app()->context()) / 2);
        opened.depth = 2; // the outermost and the innermost
        for (double reach = double(opened.capacity); reach < kMostWrites;
             reach *= double(opened.capacity))
            ++opened.depth;
        m_open = std::move(opened);
        // Closed in order however far it got.
        while (m_open->filled.size() < m_open->depth) {
            m_open->manager->enterUndoContext(rtl::OUString(kTitle));
            m_open->filled.push_back(1);
        }
        m_open->filled.back() = 0;
    } catch (...) {
        // A document or office that went away: the write fails on its own.
        close();
    }
}

void UndoContexts::makeRoom(std::int64_t cells) {
    auto& filled = m_open->filled;
    if (filled.back() == 0 || filled.back() + cells <= m_open->capacity)
        return;
    std::size_t keep = filled.size() - 1; // the levels left open
    while (keep > 0 && filled[keep - 1] >= m_open->capacity)
        --keep;
    if (keep == 0)
        return; // the tree is full: the innermost takes the rest
    try {
        for (std::size_t level = filled.size(); level > keep; --level) {
            m_open->manager->leaveUndoContext();
            filled.pop_back();
        }
        ++filled.back();
        while (filled.size() < m_open->depth) {
            m_open->manager->enterUndoContext(rtl::OUString(kTitle));
            filled.push_back(1);
        }
        filled.back() = 0;
    } catch (...) {
        // Calc dropped our contexts (its reset) or the document went: what
        // was written stays in the entry Calc closed; the next write starts
        // a new one.
        const Workbook* book = m_open->book;
        const std::uint64_t input = m_open->input;
        close();
        open(*book, input);
    }
}

void UndoContexts::closing(const Workbook& book) noexcept {
    if (m_open && m_open->book == &book)
        close();
}

void UndoContexts::close() noexcept {
    if (!m_open)
        return;
    const auto manager = std::move(m_open->manager);
    const std::size_t levels = m_open->filled.size();
    m_open.reset();
    try {
        for (std::size_t level = 0; level < levels; ++level)
            manager->leaveUndoContext();
    } catch (...) {
        // Closed already: Calc's reset() or a locked undo manager dropped it,
        // or its document or office is gone.
    }
}

} // namespace quillet::calc
