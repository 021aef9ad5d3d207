#pragma once

// Work that must run on the office's own main thread. Some of the office's
// services take a lock of their own and then the office's global one, while
// the office's main thread, holding the global one, waits for theirs: a call
// of ours arriving on one of the office's worker threads at the wrong moment
// (the first Calc window being built) then blocks both sides for good. The
// office's AsyncCallback calls us back from its main thread, holding the
// global lock; every call we make from inside that callback runs on that
// same thread, so it takes the locks in the office's own order.
//
// Only for a thread of ours that is not itself answering a call of the
// office (the callback could never come), such as the Qt thread.

#include <chrono>
#include <functional>

#include <com/sun/star/uno/XComponentContext.hpp>

namespace quillet::calc {

// Runs `work` inside a callback from the office's main thread and returns
// once it ran; rethrows what `work` threw. Throws css::uno::RuntimeException
// when the office went away or did not call back within `timeout` (then
// `work` never runs).
void onOfficeMainThread(const css::uno::Reference<css::uno::XComponentContext>& context,
                        const std::function<void()>& work,
                        std::chrono::milliseconds timeout = std::chrono::seconds(120));

} // namespace quillet::calc
