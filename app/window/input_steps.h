#pragma once

#include <QApplication>

#include <functional>
#include <memory>

#include "sheet/model.h"

namespace quillet::app {

// The host's application object: one that reports the boundaries of the
// person's input events when this build has the add-in loader (which holds
// it), else a plain one.
std::unique_ptr<QApplication> makeHostApplication(int& argc, char** argv);

// Makes each of the person's input events one undo step of the model, as
// long as it lives: the model's history hears where each dispatch begins and
// ends. `settled` is called when the outermost dispatch ends, since Undo and
// Redo may be possible again then. Without a reporting application object it
// follows nothing, and the history keeps its step-per-command rule.
class InputSteps {
public:
    virtual ~InputSteps() = default;
};
std::unique_ptr<InputSteps> followInputSteps(com::ComPtr<sheet::Application> app,
                                             std::function<void()> settled);

} // namespace quillet::app
