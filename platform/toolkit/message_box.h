#pragma once

#include "platform/toolkit/export.h"

#include <functional>
#include <string>

class QWidget;

namespace quillet::toolkit {

// The answer of a box with one OK button.
inline constexpr int messageBoxOk = 1;

// Modal box with the text, the caption as its title and one OK button: a
// QMessageBox named "MsgBox", so QApplication::activeModalWidget() finds it.
// Its nested loop goes on delivering timer ticks and other events. The owner
// defaults to the active window.
QUILLET_TOOLKIT_API int msgBox(const std::u16string& text, const std::u16string& caption,
                               QWidget* owner = nullptr);

// Tests replace the real box, which would wait for a person, with a hook that
// sees caption and text and returns at once. An empty hook restores the box.
using MessageBoxHook =
    std::function<void(const std::u16string& caption, const std::u16string& text)>;
QUILLET_TOOLKIT_API void setMessageBoxHook(MessageBoxHook hook);

} // namespace quillet::toolkit
