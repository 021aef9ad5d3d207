#pragma once

#include <QApplication>

#include <functional>
#include <memory>

#include "hosting/input_dispatch.h"
#include "sheet/model.h"

namespace quillet::sheet {

// The host's application object, which reports the boundaries of the
// person's input events.
std::unique_ptr<QApplication> makeHostApplication(int& argc, char** argv);

// Makes each of the person's input events one undo step of the model, as
// long as it lives: the model's history hears where each dispatch begins and
// ends. `settled` is called when the outermost dispatch ends, since Undo and
// Redo may be possible again then. Under an application object that is not
// the host's it follows nothing, and the history keeps its step-per-command
// rule.
class InputSteps final : private hosting::InputListener {
public:
    InputSteps(com::ComPtr<sheet::Application> app, std::function<void()> settled);
    ~InputSteps();
    InputSteps(const InputSteps&) = delete;
    InputSteps& operator=(const InputSteps&) = delete;

private:
    void inputBegan() override;
    void inputEnded() override;

    com::ComPtr<sheet::Application> m_app;
    std::function<void()> m_settled;
    int m_depth = 0;
};

} // namespace quillet::sheet
