#include "calc/undo.h"

#include <com/sun/star/document/XUndoManagerSupplier.hpp>

#include "calc/model.h"

namespace quillet::calc {

namespace {

// The host does not know which mode a run converts in.
constexpr char kTitle[] = "Quillet";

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
    if (m_open && m_open->input == m_inputs.back())
        close();
    m_inputs.pop_back();
}

void UndoContexts::beforeWrite(const Workbook& book) noexcept {
    if (m_inputs.empty())
        return;
    const std::uint64_t input = m_inputs.back();
    if (m_open && m_open->input == input && m_open->book == &book)
        return;
    close();
    try {
        css::uno::Reference<css::document::XUndoManager> manager =
            css::uno::Reference<css::document::XUndoManagerSupplier>(book.model(),
                                                                     css::uno::UNO_QUERY_THROW)
                ->getUndoManager();
        manager->enterUndoContext(rtl::OUString(kTitle));
        m_open = Open{&book, input, std::move(manager)};
    } catch (...) {
        // A document or office that went away: the write fails on its own.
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
    m_open.reset();
    try {
        manager->leaveUndoContext();
    } catch (...) {
        // Closed already: Calc's reset() or a locked undo manager dropped it,
        // or its document or office is gone.
    }
}

} // namespace quillet::calc
