#include "sheet/window/input_steps.h"

namespace quillet::sheet {

std::unique_ptr<QApplication> makeHostApplication(int& argc, char** argv) {
    return std::make_unique<hosting::HostApplication>(argc, argv);
}

InputSteps::InputSteps(com::ComPtr<sheet::Application> app, std::function<void()> settled)
    : m_app(std::move(app)), m_settled(std::move(settled)) {
    if (auto* host = hosting::HostApplication::instance())
        host->addInputListener(this);
}

InputSteps::~InputSteps() {
    if (auto* host = hosting::HostApplication::instance())
        host->removeInputListener(this);
    // A window that goes inside a dispatch leaves the history balanced.
    for (; m_depth > 0; --m_depth)
        m_app->history().endInput();
}

void InputSteps::inputBegan() {
    ++m_depth;
    m_app->history().beginInput();
}

void InputSteps::inputEnded() {
    if (m_depth == 0)
        return; // began before this window listened
    --m_depth;
    m_app->history().endInput();
    if (m_depth == 0 && m_settled)
        m_settled();
}

} // namespace quillet::sheet
