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
//
// Calc trims the innermost open context to its number of undo steps (100
// unless the person changed it) whenever it sets up its view's shells again,
// which a click into a cell does: a flat context of 5 000 writes kept only
// the last 100 of those before the click, and Undo left the rest converted.
// So the "Quillet" context is a tree of nested contexts, none of which ever
// holds more than half the undo steps: writes go to the innermost, which is
// replaced by a fresh one when full, as an odometer turns. Calc still shows
// one entry, the outermost, and its Undo takes back every write.

#include <cstdint>
#include <functional>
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

    // Before the adapter writes `cells` cells of the book. Never throws:
    // without a context the write is still made (Calc records it on its own).
    void beforeWrite(const Workbook& book, std::int64_t cells = 1) noexcept {
        beforeWrite(book, cells, currentInput());
    }
    // The same for writes made on behalf of the input event `input` (kept
    // back until now): none of its own when that event is not in dispatch.
    void beforeWrite(const Workbook& book, std::int64_t cells, std::uint64_t input) noexcept;
    // The innermost input event in dispatch; 0 when none is.
    std::uint64_t currentInput() const noexcept { return m_inputs.empty() ? 0 : m_inputs.back(); }
    // Called when an input event's dispatch ends, before its context closes:
    // what was written for it and kept back goes in while it is still open.
    void setBeforeInputEnds(std::function<void(std::uint64_t input)> call) {
        m_beforeInputEnds = std::move(call);
    }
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
        const Workbook* book = nullptr;
        std::uint64_t input = 0; // the dispatch it belongs to
        css::uno::Reference<css::document::XUndoManager> manager;
        std::int64_t capacity = 0; // entries one context of the tree may hold
        std::size_t depth = 0;     // levels of the tree
        // Per level of the tree, outermost first: the entries the context
        // open at that level holds (the innermost: cells written into it).
        std::vector<std::int64_t> filled;
    };

    void open(const Workbook& book, std::uint64_t input);
    // Makes room for `cells` more writes in the innermost context.
    void makeRoom(std::int64_t cells);

    std::vector<std::uint64_t> m_inputs; // dispatches in progress, innermost last
    std::uint64_t m_clock = 0;
    std::optional<Open> m_open;
    std::function<void(std::uint64_t)> m_beforeInputEnds;
};

} // namespace quillet::calc
