#pragma once

// What a person does in their own Calc, heard through the office's
// listeners and raised as the host's application events: SheetSelectionChange
// from each view's selection, SheetActivate from each view's active sheet,
// SheetChange from the document's cell changes, WindowActivate when a
// document's window gets the focus. The office calls the listeners on its
// own threads: there, at the moment of the change, it is decided whether
// EnableEvents lets the event through; then it is handed to the host thread
// and delivered there, in order. A person's change drops the changed cells
// from the adapter's read cache whether or not its event is delivered.
//
// What the adapter does itself (its writes, selections and activations, and
// the office's calls back to us during them, which UNO runs on the calling
// thread) it raises itself: those notifications are not raised twice.

#include <functional>
#include <memory>

#include <com/sun/star/uno/XComponentContext.hpp>

#include "calc/host_thread.h"
#include "calc/model.h"

namespace quillet::calc {

class LiveEvents {
public:
    struct Hooks {
        // On the host thread, when the office has begun to terminate (the
        // person closed Calc); the office waits for it a few seconds, so what
        // it does still reaches the office.
        std::function<void()> officeEnding;
        // On the host thread, when a document's window became the active one
        // (null: the last one closed).
        std::function<void(const ComPtr<Workbook>&)> windowActivated;
        // On the host thread, after a document was closed.
        std::function<void()> documentClosed;
    };

    // Made on the host thread; `app` must outlive it (stop() first).
    LiveEvents(ComPtr<Application> app, css::uno::Reference<css::uno::XComponentContext> context,
               HostThread& host, Hooks hooks);
    ~LiveEvents();
    LiveEvents(const LiveEvents&) = delete;
    LiveEvents& operator=(const LiveEvents&) = delete;

    // Listens on the office and on every spreadsheet open in it now (each
    // becomes a workbook of the adapter; the one in the active window is
    // the active workbook). Throws host::Error.
    void start();
    // Removes every listener it registered; nothing more is handed over.
    // The office may be gone already.
    void stop() noexcept;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace quillet::calc
