#pragma once

// One entry of Calc's undo list per input event of the person that writes.
//
// Calc makes one entry of everything written between enterUndoContext and
// leaveUndoContext, and an inner context only merges into the outer one: it
// cannot keep an entry open across another. So a context is opened, titled
// "Quillet", when the innermost input dispatch in progress first writes into
// a document, and closed when that dispatch ends. A nested dispatch (OK
// pressed during a run's yield) that writes closes the context it finds and
// opens its own; the run it interrupted opens another when it writes again,
// and so shows as two entries around the nested one's.
//
// While a context is open Calc refuses its own Undo; the person's edits in
// Calc's window during a run's yield join the open entry. Writes outside any
// input dispatch of this process (a program driving the adapter) are Calc's
// own entries, one per write.

#include <cstdint>
#include <optional>
#include <vector>

#include <com/sun/star/document/XUndoManager.hpp>

#include "hosting/input_dispatch.h"

namespace quillet::calc {

namespace css = ::com::sun::star;

class Workbook;

class UndoContexts final : private hosting::InputListener {
public:
    // Hears the input events of this process's application object when it
    // is a hosting::HostApplication; otherwise no context is ever opened.
    UndoContexts();
    ~UndoContexts();
    UndoContexts(const UndoContexts&) = delete;
    UndoContexts& operator=(const UndoContexts&) = delete;

    // Before the adapter writes into the book's cells. Never throws: without
    // a context the write is still made (Calc records it on its own).
    void beforeWrite(const Workbook& book) noexcept;
    // Before the book closes: its context, if open, is closed first.
    void closing(const Workbook& book) noexcept;
    // Closes the open context, whatever became of its document or office
    // (a context Calc has dropped itself counts as closed).
    void close() noexcept;

    bool isOpen() const { return m_open.has_value(); }

private:
    void inputBegan() override;
    void inputEnded() override;

    struct Open {
        const Workbook* book;
        std::uint64_t input; // the dispatch it belongs to
        css::uno::Reference<css::document::XUndoManager> manager;
    };

    std::vector<std::uint64_t> m_inputs; // dispatches in progress, innermost last
    std::uint64_t m_clock = 0;
    std::optional<Open> m_open;
};

} // namespace quillet::calc
