#pragma once

// Our host as the extension (calc/extension/) starts it: the Format menu's
// entry is the extension's, and its protocol handler in the office hands a
// click to us. This is our end of that hand-over: a dispatch the handler
// calls one way (the office never waits on us), which posts the click to
// the Qt thread as the frame interceptor does for our own entries.
//
// While we do not answer (not yet, no add-in, ended), the handler shows the
// person why instead.

#include <functional>
#include <memory>
#include <string>

#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "calc/host_thread.h"

namespace quillet::calc {

namespace css = ::com::sun::star;

class ExtensionLink {
public:
    // A click on the extension's entry, with its command URL and the frame
    // whose menu it came from (null when the handler did not say); on the
    // Qt thread.
    using Click = std::function<void(const std::u16string& url,
                                     const css::uno::Reference<css::frame::XFrame>& frame)>;

    ExtensionLink();
    // Stops answering.
    ~ExtensionLink();
    ExtensionLink(const ExtensionLink&) = delete;
    ExtensionLink& operator=(const ExtensionLink&) = delete;

    // The extension's clicks reach `click` through `toQt` from now on.
    // Throws host::Error when the office fails (the extension not there
    // among them).
    void answer(const css::uno::Reference<css::uno::XComponentContext>& context,
                HostThread::Poster toQt, Click click);
    // Clicks from now on are dropped and the extension shows `why` for
    // them. Never throws (an office that went away has no one to tell).
    void decline(const std::u16string& why) noexcept;
    // As decline, for a host that never answered.
    static void decline(const css::uno::Reference<css::uno::XComponentContext>& context,
                        const std::u16string& why) noexcept;

    struct State; // shared with the office's side, which may outlive us

private:
    std::shared_ptr<State> m_state;
    css::uno::Reference<css::uno::XComponentContext> m_context;
};

} // namespace quillet::calc
