#include "app/window/input_steps.h"

#ifdef QUILLET_HAVE_ADDIN_LOADER
#include "loader/input_dispatch.h"
#endif

namespace quillet::app {

namespace {

#ifdef QUILLET_HAVE_ADDIN_LOADER

class HistorySteps final : public InputSteps, private loader::InputListener {
public:
    HistorySteps(com::ComPtr<sheet::Application> app, std::function<void()> settled)
        : m_app(std::move(app)), m_settled(std::move(settled)) {
        if (auto* host = loader::HostApplication::instance())
            host->addInputListener(this);
    }
    ~HistorySteps() override {
        if (auto* host = loader::HostApplication::instance())
            host->removeInputListener(this);
        // A window that goes inside a dispatch leaves the history balanced.
        for (; m_depth > 0; --m_depth)
            m_app->history().endInput();
    }

private:
    void inputBegan() override {
        ++m_depth;
        m_app->history().beginInput();
    }
    void inputEnded() override {
        if (m_depth == 0)
            return; // began before this window listened
        --m_depth;
        m_app->history().endInput();
        if (m_depth == 0 && m_settled)
            m_settled();
    }

    com::ComPtr<sheet::Application> m_app;
    std::function<void()> m_settled;
    int m_depth = 0;
};

#endif

class NoSteps final : public InputSteps {};

} // namespace

std::unique_ptr<QApplication> makeHostApplication(int& argc, char** argv) {
#ifdef QUILLET_HAVE_ADDIN_LOADER
    return std::make_unique<loader::HostApplication>(argc, argv);
#else
    return std::make_unique<QApplication>(argc, argv);
#endif
}

std::unique_ptr<InputSteps> followInputSteps(com::ComPtr<sheet::Application> app,
                                             std::function<void()> settled) {
#ifdef QUILLET_HAVE_ADDIN_LOADER
    return std::make_unique<HistorySteps>(std::move(app), std::move(settled));
#else
    (void)app;
    (void)settled;
    return std::make_unique<NoSteps>();
#endif
}

} // namespace quillet::app
