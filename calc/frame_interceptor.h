#pragma once

// How a click on one of our menu entries reaches us. Calc asks a window's
// frame for a dispatch for the entry's command URL; a dispatch provider
// interceptor of ours, registered on every Calc frame (those open now and,
// through the global event broadcaster, every view made later), answers for
// our scheme (menu.h) and leaves every other URL to Calc. It tells Calc that
// it wants only URLs of our scheme, so the rest of the menus do not cross
// the pipe.
//
// The office calls the interceptor on threads of its own (or, when the call
// comes back during one of ours, on ours, deep inside it). Nothing of the
// add-in may run there: the click is posted, and `Click` runs later on the
// thread that posts lead to (the Qt thread), from its event loop.

#include <functional>
#include <memory>
#include <string>

#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "calc/host_thread.h"

namespace quillet::calc {

namespace css = ::com::sun::star;

class FrameInterceptor {
public:
    // A click on an entry of ours, with its command URL and the frame whose
    // menu it was in; on the Qt thread.
    using Click = std::function<void(const std::u16string& url,
                                     const css::uno::Reference<css::frame::XFrame>& frame)>;
    // A Calc window (by its title) whose frame we cannot intercept: a
    // killed process's interceptor is still in it, and the office lets
    // none go past it until it restarts. On the Qt thread.
    using Unreachable = std::function<void(const std::u16string& windowTitle)>;

    FrameInterceptor();
    // Stops intercepting.
    ~FrameInterceptor();
    FrameInterceptor(const FrameInterceptor&) = delete;
    FrameInterceptor& operator=(const FrameInterceptor&) = delete;

    // Registers on every Calc frame of the desktop and on each one opened
    // later, until stopIntercepting; clicks go through `toQt` (the host's
    // HostThread), and so does each frame that cannot be intercepted (the
    // others are, all the same). Throws host::Error when the office fails.
    void interceptFrames(const css::uno::Reference<css::uno::XComponentContext>& context,
                         HostThread::Poster toQt, Click click, Unreachable unreachable);
    // Deregisters from every frame still open and from the broadcaster;
    // clicks posted but not yet run are dropped. Call on the Qt thread.
    // Take our menu entries away first (CommandBarSet::removeMenus): a menu
    // that still shows one would keep asking for its dispatch.
    void stopIntercepting() noexcept;

    // The frames intercepted so far (the tests').
    std::size_t frameCount() const;

    struct State; // shared with the office's side, which may outlive us

private:
    std::shared_ptr<State> m_state;
};

} // namespace quillet::calc
