#include "calc/frame_interceptor.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProviderInterception.hpp>
#include <com/sun/star/frame/XDispatchProviderInterceptor.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XInterceptorInfo.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase3.hxx>

#include "calc/menu.h"
#include "calc/uno_text.h"

namespace quillet::calc {

using css::frame::XDispatch;
using css::frame::XDispatchProvider;
using css::frame::XDispatchProviderInterception;
using css::frame::XDispatchProviderInterceptor;
using css::frame::XFrame;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

bool isCalcFrame(const Reference<XFrame>& frame) {
    const Reference<css::frame::XController> controller =
        frame.is() ? frame->getController() : nullptr;
    const Reference<css::frame::XModel> model = controller.is() ? controller->getModel() : nullptr;
    return Reference<css::sheet::XSpreadsheetDocument>(model, UNO_QUERY).is();
}

} // namespace

struct FrameInterceptor::State : std::enable_shared_from_this<FrameInterceptor::State> {
    struct Registration {
        Reference<XDispatchProviderInterception> frame;
        Reference<XDispatchProviderInterceptor> interceptor;
    };

    // Set before the first registration, never changed after: read freely.
    HostThread::Poster toQt;
    Click click;
    Unreachable unreachable;

    std::mutex mutex;
    bool open = false;
    std::vector<Registration> frames;
    Reference<css::document::XDocumentEventBroadcaster> broadcaster;
    Reference<css::document::XDocumentEventListener> viewListener;

    void intercept(const Reference<XFrame>& frame);
    // Takes a registration that failed back out (the caller holds no lock).
    void forget(const Registration& registration);
    static void release(const Registration& registration) noexcept;
    // The window title of a frame that still shows its document; empty
    // when the frame is gone.
    static rtl::OUString liveTitle(const Reference<XFrame>& frame);
};

namespace {

// One frame's interceptor, and the dispatch for every URL of ours.
class Interceptor final : public cppu::WeakImplHelper3<XDispatchProviderInterceptor,
                                                       css::frame::XInterceptorInfo, XDispatch> {
public:
    Interceptor(std::weak_ptr<FrameInterceptor::State> state, Reference<XFrame> frame)
        : m_state(std::move(state)), m_frame(std::move(frame)) {}

    // XDispatchProvider
    Reference<XDispatch> SAL_CALL queryDispatch(const css::util::URL& url,
                                                const rtl::OUString& target,
                                                sal_Int32 flags) override {
        if (isOurCommand(u16(url.Complete)))
            return this;
        const Reference<XDispatchProvider> next = slave();
        return next.is() ? next->queryDispatch(url, target, flags) : nullptr;
    }
    Sequence<Reference<XDispatch>> SAL_CALL
    queryDispatches(const Sequence<css::frame::DispatchDescriptor>& requests) override {
        Sequence<Reference<XDispatch>> found(requests.getLength());
        auto* out = found.getArray();
        for (sal_Int32 i = 0; i < requests.getLength(); ++i)
            out[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName,
                                   requests[i].SearchFlags);
        return found;
    }

    // XDispatchProviderInterceptor
    Reference<XDispatchProvider> SAL_CALL getSlaveDispatchProvider() override { return slave(); }
    void SAL_CALL setSlaveDispatchProvider(const Reference<XDispatchProvider>& next) override {
        const std::lock_guard lock(m_mutex);
        m_slave = next;
    }
    Reference<XDispatchProvider> SAL_CALL getMasterDispatchProvider() override {
        const std::lock_guard lock(m_mutex);
        return m_master;
    }
    void SAL_CALL setMasterDispatchProvider(const Reference<XDispatchProvider>& master) override {
        const std::lock_guard lock(m_mutex);
        m_master = master;
    }

    // XInterceptorInfo: only our URLs come here.
    Sequence<rtl::OUString> SAL_CALL getInterceptedURLs() override {
        const rtl::OUString pattern = ou(std::u16string(kCommandScheme) + u"*");
        return Sequence<rtl::OUString>(&pattern, 1);
    }

    // XDispatch
    void SAL_CALL dispatch(const css::util::URL& url,
                           const Sequence<css::beans::PropertyValue>&) override {
        const auto state = m_state.lock();
        if (!state)
            return;
        // Calc tells which window became active on a thread of its own, and
        // not at all for a second window of the active document: the click
        // says which window's menu it came from.
        state->toQt.post([weak = m_state, command = u16(url.Complete), frame = m_frame] {
            const auto live = weak.lock();
            if (!live)
                return;
            {
                const std::lock_guard lock(live->mutex);
                if (!live->open)
                    return;
            }
            live->click(command, frame);
        });
    }
    // Our entries are always enabled; Calc greys an item out until told.
    void SAL_CALL addStatusListener(const Reference<css::frame::XStatusListener>& listener,
                                    const css::util::URL& url) override {
        if (!listener.is())
            return;
        css::frame::FeatureStateEvent event;
        event.Source = static_cast<XDispatch*>(this);
        event.FeatureURL = url;
        event.IsEnabled = true;
        listener->statusChanged(event);
    }
    void SAL_CALL removeStatusListener(const Reference<css::frame::XStatusListener>&,
                                       const css::util::URL&) override {}

private:
    Reference<XDispatchProvider> slave() {
        const std::lock_guard lock(m_mutex);
        return m_slave;
    }

    std::weak_ptr<FrameInterceptor::State> m_state;
    const Reference<XFrame> m_frame; // the frame it intercepts
    std::mutex m_mutex;
    Reference<XDispatchProvider> m_slave;
    Reference<XDispatchProvider> m_master;
};

// New windows: every view made later gets an interceptor of its own.
class ViewListener final : public cppu::WeakImplHelper1<css::document::XDocumentEventListener> {
public:
    explicit ViewListener(std::weak_ptr<FrameInterceptor::State> state)
        : m_state(std::move(state)) {}

    void SAL_CALL documentEventOccured(const css::document::DocumentEvent& event) override {
        if (event.EventName != "OnViewCreated" || !event.ViewController.is())
            return;
        try {
            if (const auto state = m_state.lock())
                state->intercept(event.ViewController->getFrame());
        } catch (const css::uno::Exception&) {
            // A view closed at once, or the office is going: nothing to do.
        }
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

private:
    std::weak_ptr<FrameInterceptor::State> m_state;
};

} // namespace

void FrameInterceptor::State::intercept(const Reference<XFrame>& frame) {
    if (!isCalcFrame(frame))
        return;
    const Reference<XDispatchProviderInterception> target(frame, UNO_QUERY);
    if (!target.is())
        return;
    Registration registration{target, nullptr};
    {
        const std::lock_guard lock(mutex);
        if (!open || std::any_of(frames.begin(), frames.end(),
                                 [&](const Registration& r) { return r.frame == target; }))
            return;
        registration.interceptor = new Interceptor(weak_from_this(), frame);
        frames.push_back(registration);
    }
    // The office's lock may be held by a thread that waits for ours: no call
    // into the office while holding it.
    try {
        target->registerDispatchProviderInterceptor(registration.interceptor);
    } catch (const css::lang::DisposedException&) {
        forget(registration);
        // The frame closed meanwhile: nothing to tell.
        const rtl::OUString title = liveTitle(frame);
        if (title.isEmpty())
            return;
        // An interceptor of a process that was killed leads the frame's
        // chain: Calc links a new one to it, the call fails, and ours is
        // not in the chain. Calc asks the first interceptor that wants a
        // URL, so that dead one would answer for ours anyway, and it can
        // only be released through itself: the window stays without our
        // menu until the office restarts. Calc's own commands pass it by.
        toQt.post([weak = weak_from_this(), title = u16(title)] {
            if (const auto live = weak.lock())
                live->unreachable(title);
        });
        return;
    }
    const std::lock_guard lock(mutex);
    if (!open)
        release(registration); // stopped meanwhile
}

void FrameInterceptor::State::forget(const Registration& registration) {
    release(registration);
    const std::lock_guard lock(mutex);
    std::erase_if(frames,
                  [&](const Registration& r) { return r.interceptor == registration.interceptor; });
}

rtl::OUString FrameInterceptor::State::liveTitle(const Reference<XFrame>& frame) {
    try {
        const Reference<css::frame::XTitle> title(frame, UNO_QUERY);
        return title.is() && isCalcFrame(frame) ? title->getTitle() : rtl::OUString();
    } catch (const css::uno::Exception&) {
        return {};
    }
}

void FrameInterceptor::State::release(const Registration& registration) noexcept {
    try {
        registration.frame->releaseDispatchProviderInterceptor(registration.interceptor);
    } catch (const css::uno::Exception&) {
        // A frame closed meanwhile has dropped its interceptors itself.
    }
}

FrameInterceptor::FrameInterceptor() : m_state(std::make_shared<State>()) {
}

FrameInterceptor::~FrameInterceptor() {
    stopIntercepting();
}

void FrameInterceptor::interceptFrames(const Reference<css::uno::XComponentContext>& context,
                                       HostThread::Poster toQt, Click click,
                                       Unreachable unreachable) {
    stopIntercepting();
    m_state = std::make_shared<State>();
    m_state->toQt = std::move(toQt);
    m_state->click = std::move(click);
    m_state->unreachable = std::move(unreachable);
    m_state->open = true;
    try {
        m_state->broadcaster.set(css::frame::theGlobalEventBroadcaster::get(context),
                                 UNO_QUERY_THROW);
        m_state->viewListener = new ViewListener(m_state);
        m_state->broadcaster->addDocumentEventListener(m_state->viewListener);
        const Reference<css::container::XIndexAccess> frames(
            css::frame::Desktop::create(context)->getFrames(), UNO_QUERY);
        for (sal_Int32 i = 0, n = frames.is() ? frames->getCount() : 0; i < n; ++i) {
            Reference<XFrame> frame;
            frames->getByIndex(i) >>= frame;
            m_state->intercept(frame);
        }
    } catch (const css::uno::Exception&) {
        stopIntercepting();
        rethrowOfficeFailure();
    }
}

void FrameInterceptor::stopIntercepting() noexcept {
    std::vector<State::Registration> frames;
    Reference<css::document::XDocumentEventBroadcaster> broadcaster;
    Reference<css::document::XDocumentEventListener> listener;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->open = false;
        frames.swap(m_state->frames);
        broadcaster = std::move(m_state->broadcaster);
        listener = std::move(m_state->viewListener);
    }
    try {
        if (broadcaster.is())
            broadcaster->removeDocumentEventListener(listener);
    } catch (const css::uno::Exception&) {
        // The office went away: nothing is registered any more.
    }
    for (const State::Registration& registration : frames)
        State::release(registration);
}

std::size_t FrameInterceptor::frameCount() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->frames.size();
}

} // namespace quillet::calc
