#include "calc/events.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel2.hpp>
#include <com/sun/star/frame/XTerminateListener.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/sheet/XActivationBroadcaster.hpp>
#include <com/sun/star/sheet/XActivationEventListener.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/util/XChangesListener.hpp>
#include <com/sun/star/util/XChangesNotifier.hpp>
#include <com/sun/star/view/XSelectionChangeListener.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase5.hxx>

#include "calc/extension/extension_names.h"

namespace quillet::calc {

namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using Addresses = std::vector<css::table::CellRangeAddress>;

// The cell ranges an office object stands for: a cell or range, or a set of
// ranges; none for anything else (a shape).
Addresses rangesIn(const css::uno::Any& value) {
    // An Any that holds no interface leaves `object` null, both queries then give null, and the
    // result is empty. Callers read an empty list as "no cells here", so this never has to throw
    // for an unexpected value.
    Reference<css::uno::XInterface> object;
    value >>= object;
    if (const Reference<css::sheet::XSheetCellRanges> set{object, UNO_QUERY}; set.is()) {
        const auto all = set->getRangeAddresses();
        return Addresses(all.begin(), all.end());
    }
    if (const Reference<css::sheet::XCellRangeAddressable> one{object, UNO_QUERY}; one.is())
        return {one->getRangeAddress()};
    return {};
}

// A null reference gives false, so callers can hand over the result of a failed UNO_QUERY without
// checking it first.
bool isSpreadsheet(const Reference<css::uno::XInterface>& object) {
    return Reference<css::sheet::XSpreadsheetDocument>(object, UNO_QUERY).is();
}

// Runs a call to the office that may fail because the office or the
// document is going away; nothing to do about that then.
template <typename F> void quietly(F&& f) noexcept {
    // Catches everything, not just UNO exceptions: the function is noexcept, so whatever escaped
    // `f` would end the process.
    try {
        f();
    } catch (...) {
    }
}

// The longest that terminating() holds up the office while the host thread runs the officeEnding
// hook.
constexpr auto kTerminationWait = std::chrono::seconds(5);

} // namespace

// A single object serves all five listener interfaces, so the same reference is used to register
// and to deregister everywhere. The office shares ownership of it and may keep it longer than
// LiveEvents lives; that is why it holds Core weakly and turns into a no-op once Core is gone or
// stopped.
class Listener final
    : public cppu::WeakImplHelper5<css::document::XDocumentEventListener,
                                   css::view::XSelectionChangeListener,
                                   css::sheet::XActivationEventListener,
                                   css::util::XChangesListener, css::frame::XTerminateListener> {
public:
    explicit Listener(std::weak_ptr<LiveEvents::Core> core) : m_core(std::move(core)) {}

    void SAL_CALL documentEventOccured(const css::document::DocumentEvent& event) override;
    void SAL_CALL selectionChanged(const css::lang::EventObject& event) override;
    void SAL_CALL activeSpreadsheetChanged(const css::sheet::ActivationEvent& event) override;
    void SAL_CALL changesOccurred(const css::util::ChangesEvent& event) override;
    // Returning without a TerminationVetoException lets the termination go ahead; the work is done
    // in notifyTermination.
    void SAL_CALL queryTermination(const css::lang::EventObject&) override {}
    void SAL_CALL notifyTermination(const css::lang::EventObject&) override;
    // Nothing to release here: a closing document is dropped by detach() on OnUnload, the rest by
    // stop().
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

private:
    // Nothing the office calls may throw back into it.
    template <typename F> void with(F&& f) noexcept;

    std::weak_ptr<LiveEvents::Core> m_core;
};

struct LiveEvents::Core : std::enable_shared_from_this<Core> {
    // A document we listen to, with the controllers that already carry our listeners. attach()
    // reads it to avoid registering twice, removeListeners() to know what to undo.
    struct Document {
        Reference<css::frame::XModel> model;
        std::vector<Reference<css::frame::XController>> controllers;
    };
    struct Selection {
        Reference<css::frame::XController> controller;
        Addresses areas;
    };

    // Any thread.
    std::mutex mutex;
    std::atomic<bool> stopped{false};
    Application* gate = nullptr; // EnableEvents, read at the moment of each change
    HostThread::Poster poster;
    std::thread::id hostThread;
    Reference<css::document::XDocumentEventBroadcaster> broadcaster;
    Reference<css::frame::XDesktop2> desktop;
    Reference<Listener> listener;
    // What Calc's views and documents call: our listener, or the extension's
    // relay to it inside the office when there is one. Calc calls these
    // without catching, and ours fails on every call once this process is
    // killed; the relay swallows that.
    Reference<css::view::XSelectionChangeListener> onSelection;
    Reference<css::sheet::XActivationEventListener> onActivation;
    Reference<css::util::XChangesListener> onChanges;
    std::vector<Document> documents;
    // What each view told last: Calc tells one change of the selection more
    // than once, and a selection that did not change is no event.
    std::vector<Selection> lastSelections;

    // Under the mutex. False when the controller's selection is as told.
    bool selectionChanged(const Reference<css::frame::XController>& controller,
                          const Addresses& areas) {
        // Equal means the same ranges in the same order; the four-iterator std::equal also
        // compares the lengths. With A1:B2 told last, another A1:B2 is no change, while A1:B2 plus
        // D4 is one.
        auto same = [](const Addresses& a, const Addresses& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                              [](const auto& x, const auto& y) {
                                  return x.Sheet == y.Sheet && x.StartColumn == y.StartColumn &&
                                         x.StartRow == y.StartRow && x.EndColumn == y.EndColumn &&
                                         x.EndRow == y.EndRow;
                              });
        };
        for (auto& last : lastSelections)
            if (last.controller == controller) {
                if (same(last.areas, areas))
                    return false;
                last.areas = areas;
                return true;
            }
        // The first selection heard from a controller has nothing to be compared with and counts
        // as a change.
        lastSelections.push_back({controller, areas});
        return true;
    }

    // The host thread only.
    ComPtr<Application> app;
    Hooks hooks;

    // An event that arrives on the host thread was caused by a call the adapter itself is making,
    // since the office calls back on the thread of that call.
    bool onHostThread() const { return std::this_thread::get_id() == hostThread; }

    // Asked on the thread that reports the change, before anything is posted: an event raised
    // while EnableEvents was off stays silent even if it is on again by the time the task runs.
    bool passes() {
        std::lock_guard lock(mutex);
        return !stopped && gate && gate->EnableEvents();
    }

    // A document (or the office) that goes between a change and its
    // delivery leaves nothing to deliver: that failure is no one's to hear.
    void post(std::function<void(Core&)> task) {
        // The weak pointer and the second look at `stopped` are for tasks still queued when stop()
        // runs or Core is destroyed: they are dropped at delivery. The task must own what it
        // needs, because the office's event is gone by then.
        poster.post([weak = weak_from_this(), task = std::move(task)] {
            if (auto core = weak.lock(); core && !core->stopped) {
                try {
                    task(*core);
                } catch (const host::Error&) {
                } catch (const css::uno::Exception&) {
                }
            }
        });
    }

    void attach(const Reference<css::frame::XModel>& model);
    void detach(const Reference<css::frame::XModel>& model);
    void removeListeners(const Document& document) noexcept;

    // On the host thread: the adapter's objects for what the office named.
    ComPtr<Worksheet> sheetAt(const Reference<css::frame::XModel>& model, std::int16_t index) {
        return app->adopt(model)->worksheetAt(index);
    }

    void selected(const Reference<css::frame::XController>& controller);
    void activated(const css::sheet::ActivationEvent& event);
    void changed(const css::util::ChangesEvent& event);
    void documentEvent(const css::document::DocumentEvent& event);
    void terminating();
};

// lock() keeps Core alive for the whole call, even if LiveEvents is destroyed on another thread
// meanwhile.
template <typename F> void Listener::with(F&& f) noexcept {
    if (auto core = m_core.lock(); core && !core->stopped)
        quietly([&] { f(*core); });
}

void Listener::documentEventOccured(const css::document::DocumentEvent& event) {
    with([&](LiveEvents::Core& core) { core.documentEvent(event); });
}

void Listener::selectionChanged(const css::lang::EventObject& event) {
    // A source that is no controller becomes a null reference, which selected() ignores.
    with([&](LiveEvents::Core& core) {
        core.selected(Reference<css::frame::XController>(event.Source, UNO_QUERY));
    });
}

void Listener::activeSpreadsheetChanged(const css::sheet::ActivationEvent& event) {
    with([&](LiveEvents::Core& core) { core.activated(event); });
}

void Listener::changesOccurred(const css::util::ChangesEvent& event) {
    with([&](LiveEvents::Core& core) { core.changed(event); });
}

void Listener::notifyTermination(const css::lang::EventObject&) {
    with([&](LiveEvents::Core& core) { core.terminating(); });
}

void LiveEvents::Core::attach(const Reference<css::frame::XModel>& model) {
    if (!isSpreadsheet(model))
        return;
    std::vector<Reference<css::frame::XController>> controllers;
    if (const Reference<css::frame::XModel2> many{model, UNO_QUERY}; many.is()) {
        const auto all = many->getControllers();
        while (all->hasMoreElements())
            if (Reference<css::frame::XController> c{all->nextElement(), UNO_QUERY}; c.is())
                controllers.push_back(c);
    } else if (auto c = model->getCurrentController(); c.is()) {
        controllers.push_back(c);
    }
    // What is new is noted under the lock, and the office is called with
    // the lock let go: the office calls our listeners holding its own global
    // lock, and they take this one.
    bool newDocument = false;
    std::vector<Reference<css::frame::XController>> fresh;
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return;
        auto known = std::find_if(documents.begin(), documents.end(),
                                  [&](const Document& d) { return d.model == model; });
        if (known == documents.end()) {
            newDocument = true;
            known = documents.insert(documents.end(), Document{model, {}});
        }
        for (const auto& controller : controllers)
            if (std::find(known->controllers.begin(), known->controllers.end(), controller) ==
                known->controllers.end()) {
                known->controllers.push_back(controller);
                fresh.push_back(controller);
            }
    }
    if (newDocument)
        Reference<css::util::XChangesNotifier>(model, css::uno::UNO_QUERY_THROW)
            ->addChangesListener(onChanges);
    for (const auto& controller : fresh) {
        Reference<css::view::XSelectionSupplier>(controller, css::uno::UNO_QUERY_THROW)
            ->addSelectionChangeListener(onSelection);
        Reference<css::sheet::XActivationBroadcaster>(controller, css::uno::UNO_QUERY_THROW)
            ->addActivationEventListener(onActivation);
    }
    // stop() may have taken its list while we were adding: what we added
    // after it removed is ours to take back.
    if (stopped)
        removeListeners(Document{newDocument ? model : Reference<css::frame::XModel>(), fresh});
}

// The counterpart of attach(); a model that is not listed is ignored.
void LiveEvents::Core::detach(const Reference<css::frame::XModel>& model) {
    Document gone;
    {
        std::lock_guard lock(mutex);
        auto known = std::find_if(documents.begin(), documents.end(),
                                  [&](const Document& d) { return d.model == model; });
        if (known == documents.end())
            return;
        // Moved out before the erase, which invalidates `known`; the controllers are still needed
        // to pick out the selections below.
        gone = std::move(*known);
        documents.erase(known);
        // The remembered selections hold references to the controllers, and would keep those of a
        // closed document alive.
        std::erase_if(lastSelections, [&](const Selection& last) {
            return std::find(gone.controllers.begin(), gone.controllers.end(), last.controller) !=
                   gone.controllers.end();
        });
    }
    // Called after the lock is released, as it calls into the office.
    removeListeners(gone);
}

void LiveEvents::Core::removeListeners(const Document& gone) noexcept {
    quietly([&] {
        if (const Reference<css::util::XChangesNotifier> notifier{gone.model, UNO_QUERY};
            notifier.is())
            notifier->removeChangesListener(onChanges);
    });
    for (const auto& controller : gone.controllers) {
        quietly([&] {
            Reference<css::view::XSelectionSupplier>(controller, UNO_QUERY)
                ->removeSelectionChangeListener(onSelection);
        });
        quietly([&] {
            Reference<css::sheet::XActivationBroadcaster>(controller, UNO_QUERY)
                ->removeActivationEventListener(onActivation);
        });
    }
}

void LiveEvents::Core::selected(const Reference<css::frame::XController>& controller) {
    if (!controller.is())
        return;
    const bool deliver = passes();
    // The selection as it is now, not as it will be when the host thread
    // gets to it.
    const Addresses areas =
        rangesIn(Reference<css::view::XSelectionSupplier>(controller, css::uno::UNO_QUERY_THROW)
                     ->getSelection());
    {
        std::lock_guard lock(mutex);
        if (!selectionChanged(controller, areas))
            return;
    }
    // The adapter's own selecting is raised by the adapter.
    if (onHostThread() || areas.empty() || !deliver)
        return;
    const Reference<css::frame::XModel> model = controller->getModel();
    post([model, areas](Core& core) {
        const auto sheet = core.sheetAt(model, areas.front().Sheet);
        Areas target;
        for (const auto& a : areas)
            if (a.Sheet == areas.front().Sheet)
                target.push_back(fromCalc(a));
        const ComPtr<host::Range> range = sheet->rangeOf(std::move(target));
        core.app->deliverDecided([&](host::ApplicationEvents& sink) {
            sink.SheetSelectionChange(ComPtr<host::Sheet>(sheet), range);
        });
    });
}

void LiveEvents::Core::activated(const css::sheet::ActivationEvent& event) {
    if (onHostThread())
        return; // the adapter's own activating
    const bool deliver = passes();
    if (!deliver)
        return;
    const Reference<css::sheet::XCellRangeAddressable> sheet(event.ActiveSheet, UNO_QUERY);
    const Reference<css::frame::XController> controller(event.Source, UNO_QUERY);
    if (!sheet.is() || !controller.is())
        return;
    // Only the index and the model travel to the host thread; the Worksheet is made there.
    const std::int16_t index = sheet->getRangeAddress().Sheet;
    const Reference<css::frame::XModel> model = controller->getModel();
    post([model, index](Core& core) {
        const auto sheet = core.sheetAt(model, index);
        core.app->deliverDecided(
            [&](host::ApplicationEvents& sink) { sink.SheetActivate(ComPtr<host::Sheet>(sheet)); });
    });
}

void LiveEvents::Core::changed(const css::util::ChangesEvent& event) {
    // The office tells of a person's changes only; the adapter's own writes
    // come through its API and are not told here.
    if (!passes())
        return;
    const Reference<css::frame::XModel> model(event.Source, UNO_QUERY);
    if (!model.is())
        return;
    std::map<std::int16_t, Areas> bySheet;
    for (const auto& change : event.Changes) {
        rtl::OUString operation;
        change.Accessor >>= operation;
        if (operation != "cell-change")
            continue;
        Addresses areas = rangesIn(change.ReplacedElement);
        if (areas.empty())
            areas = rangesIn(change.Element);
        for (const auto& a : areas)
            bySheet[a.Sheet].push_back(fromCalc(a));
    }
    if (bySheet.empty())
        return;
    post([model, bySheet](Core& core) {
        for (const auto& [index, areas] : bySheet) {
            const ComPtr<Worksheet> sheet = core.sheetAt(model, index);
            const ComPtr<host::Range> target = sheet->rangeOf(areas);
            core.app->deliverDecided([&](host::ApplicationEvents& sink) {
                sink.SheetChange(ComPtr<host::Sheet>(sheet), target);
            });
        }
    });
}

void LiveEvents::Core::documentEvent(const css::document::DocumentEvent& event) {
    const Reference<css::frame::XModel> model(event.Source, UNO_QUERY);
    if (!isSpreadsheet(model))
        return;
    const rtl::OUString& name = event.EventName;
    if (name == "OnNew" || name == "OnLoad" || name == "OnViewCreated") {
        // Registers at once on the calling thread rather than in a task, so changes made before
        // the host thread gets round to it are not missed.
        attach(model);
    } else if (name == "OnFocus") {
        const bool deliver = passes();
        post([model, deliver](Core& core) {
            const ComPtr<Workbook> book = core.app->adopt(model);
            // The adapter's own opening made it active and told so already.
            if (core.app->activeWorkbook().get() == book.get())
                return;
            core.app->setActiveWorkbook(book);
            // The hook runs whatever EnableEvents says; only the WindowActivate event below is
            // muted by it.
            if (core.hooks.windowActivated)
                core.hooks.windowActivated(book);
            if (deliver)
                core.app->deliverDecided([&](host::ApplicationEvents& sink) {
                    sink.WindowActivate(ComPtr<host::Workbook>(book), book->window());
                });
        });
    } else if (name == "OnModeChanged") {
        post([model](Core& core) {
            if (const auto book = core.app->workbookOf(model))
                book->refreshReadOnly();
        });
    } else if (name == "OnUnload") {
        // Listeners go first, then the task lets the adapter forget the workbook.
        detach(model);
        post([model](Core& core) {
            // Holding this reference keeps the old workbook alive through forget(), so the
            // comparison below cannot be fooled by a new object at the same address.
            const ComPtr<Workbook> before = core.app->activeWorkbook();
            core.app->forget(model);
            const ComPtr<Workbook> now = core.app->activeWorkbook();
            if (now.get() != before.get() && core.hooks.windowActivated)
                core.hooks.windowActivated(now);
            // Told for every spreadsheet that unloads, whether or not it was the active one.
            if (core.hooks.documentClosed)
                core.hooks.documentClosed();
        });
    }
}

// Blocks the office's thread so that the officeEnding hook can finish while the office still
// answers. The wait is bounded: if the task is dropped or the host thread is busy, the office goes
// on after kTerminationWait.
void LiveEvents::Core::terminating() {
    // Shared because std::function needs a copyable task, and because the task may run after the
    // wait has timed out and this function has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([done](Core& core) {
        if (core.hooks.officeEnding)
            core.hooks.officeEnding();
        done->set_value();
    });
    // Our own terminate() would wait for itself.
    if (!onHostThread())
        finished.wait_for(kTerminationWait);
}

LiveEvents::LiveEvents(ComPtr<Application> app,
                       css::uno::Reference<css::uno::XComponentContext> context, HostThread& host,
                       Hooks hooks)
    : m_core(std::make_shared<Core>()) {
    m_core->gate = app.get();
    m_core->app = std::move(app);
    m_core->hooks = std::move(hooks);
    m_core->poster = host.poster();
    m_core->hostThread = std::this_thread::get_id();
    m_core->app->call([&] {
        m_core->desktop = css::frame::Desktop::create(context);
        m_core->broadcaster.set(css::frame::theGlobalEventBroadcaster::get(context),
                                css::uno::UNO_QUERY_THROW);
    });
    m_core->listener = new Listener(m_core);
    const Reference<css::uno::XInterface> ours(
        static_cast<cppu::OWeakObject*>(m_core->listener.get()));
    Reference<css::uno::XInterface> relay;
    m_core->app->call([&] {
        const css::uno::Any target(ours);
        // None in an office without our extension.
        relay = context->getServiceManager()->createInstanceWithArgumentsAndContext(
            rtl::OUString::createFromAscii(extension::kListenerRelay),
            css::uno::Sequence<css::uno::Any>(&target, 1), context);
    });
    const Reference<css::uno::XInterface> calls = relay.is() ? relay : ours;
    m_core->onSelection.set(calls, css::uno::UNO_QUERY_THROW);
    m_core->onActivation.set(calls, css::uno::UNO_QUERY_THROW);
    m_core->onChanges.set(calls, css::uno::UNO_QUERY_THROW);
}

LiveEvents::~LiveEvents() {
    stop();
}

// To be called on the host thread, as it uses `app` and the hooks directly.
void LiveEvents::start() {
    Core& core = *m_core;
    core.app->call([&] {
        // Registered before the open documents are listed, so one that opens meanwhile is
        // announced by its event; if it turns up both ways, attach() copes.
        core.broadcaster->addDocumentEventListener(core.listener.get());
        core.desktop->addTerminateListener(core.listener.get());
        const Reference<css::container::XEnumeration> all =
            core.desktop->getComponents()->createEnumeration();
        while (all->hasMoreElements()) {
            const Reference<css::frame::XModel> model(all->nextElement(), UNO_QUERY);
            if (!isSpreadsheet(model))
                continue;
            core.attach(model);
            core.app->adopt(model);
        }
        // The document in front becomes the active workbook here. Only the hook hears of it; no
        // WindowActivate is raised for a window that was already open.
        const Reference<css::frame::XModel> current(core.desktop->getCurrentComponent(), UNO_QUERY);
        if (isSpreadsheet(current)) {
            const auto book = core.app->adopt(current);
            core.app->setActiveWorkbook(book);
            if (core.hooks.windowActivated)
                core.hooks.windowActivated(book);
        }
    });
}

// Runs its body once; the destructor's call after an explicit stop() returns early.
void LiveEvents::stop() noexcept {
    Core& core = *m_core;
    std::vector<Core::Document> documents;
    {
        std::lock_guard lock(core.mutex);
        if (core.stopped)
            return;
        core.stopped = true;
        core.gate = nullptr;
        // Taken over under the lock, with `stopped` already set, so attach() can add no further
        // document. The office is then called without the lock, and callbacks that come in during
        // the removal find `stopped` and return.
        documents.swap(core.documents);
        core.lastSelections.clear();
    }
    quietly([&] { core.broadcaster->removeDocumentEventListener(core.listener.get()); });
    quietly([&] { core.desktop->removeTerminateListener(core.listener.get()); });
    for (const auto& document : documents)
        core.removeListeners(document);
}

} // namespace quillet::calc
