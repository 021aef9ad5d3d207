#include "app/window/addin_session.h"

#ifdef QUILLET_HAVE_ADDIN_LOADER
#include "loader/addin_manager.h"
#endif

namespace quillet::app {

namespace {

#ifdef QUILLET_HAVE_ADDIN_LOADER

// m_app is declared before m_manager because the manager gets its bare pointer: the reference is
// then taken first and released last.
class LoaderSession final : public AddInSession {
public:
    LoaderSession(com::ComPtr<sheet::Application> app, Reporter report)
        : m_app(std::move(app)), m_manager(m_app.get(), std::move(report)) {
        m_app->setAddInHook([this](const std::u16string& progId) { m_manager.connect(progId); });
    }
    ~LoaderSession() override {
        // The hook captures this, so it is cleared first; no connect request can then reach the
        // manager during or after its shutdown.
        m_app->setAddInHook({});
        m_manager.shutDown();
    }
    void startUp() override { m_manager.startUp(); }
    void shutDown() override { m_manager.shutDown(); }
    std::vector<Row> addIns() const override {
        std::vector<Row> rows;
        for (const auto& info : m_manager.addIns())
            rows.push_back({info.progId, info.friendlyName, info.description, info.loadBehavior,
                            info.connected});
        return rows;
    }
    bool connect(const std::u16string& progId) override {
        // The dialog's way in; requests through the hook use the manager's plain connect instead.
        return m_manager.connectByUser(progId);
    }
    bool disconnect(const std::u16string& progId) override { return m_manager.disconnect(progId); }
    bool available() const override { return true; }

private:
    com::ComPtr<sheet::Application> m_app;
    loader::AddInManager m_manager;
};

#endif

class NoAddIns final : public AddInSession {
public:
    void startUp() override {}
    void shutDown() override {}
    std::vector<Row> addIns() const override { return {}; }
    bool connect(const std::u16string&) override { return false; }
    bool disconnect(const std::u16string&) override { return false; }
    bool available() const override { return false; }
};

} // namespace

std::unique_ptr<AddInSession> makeAddInSession(com::ComPtr<sheet::Application> app,
                                               AddInSession::Reporter report) {
#ifdef QUILLET_HAVE_ADDIN_LOADER
    return std::make_unique<LoaderSession>(std::move(app), std::move(report));
#else
    (void)app;
    (void)report;
    return std::make_unique<NoAddIns>();
#endif
}

} // namespace quillet::app
