#pragma once

#include <string>

namespace quillet::addin {

// The three ways a handler of the add-in deals with a failure. Each runs a
// step and catches whatever it throws; none lets an exception out.

// Report: a message box with the failure's description, an OK button and
// the program's title. Returns whether the step succeeded.
template <typename Step> bool reportingFailure(Step&& step) noexcept;
// Silent stop: the caller abandons the rest when this returns false.
template <typename Step> bool stoppingSilently(Step&& step) noexcept;
// Skip and continue: the failing step is skipped, the next one runs.
template <typename Step> void skippingFailure(Step&& step) noexcept;

// What the failure in flight says about itself: a host error's
// description, a standard exception's message.
std::u16string describeFailure() noexcept;
void reportFailure(const std::u16string& description) noexcept;

template <typename Step> bool reportingFailure(Step&& step) noexcept {
    try {
        step();
        return true;
    } catch (...) {
        reportFailure(describeFailure());
        return false;
    }
}

template <typename Step> bool stoppingSilently(Step&& step) noexcept {
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

template <typename Step> void skippingFailure(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

} // namespace quillet::addin
