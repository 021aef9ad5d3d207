#pragma once

// quillet-calc [--connect NAME] [FILE]...: the add-in in the person's own
// LibreOffice Calc. The office is started visible with the person's normal
// profile (or reached on the pipe they opened for it), the registered
// add-ins connect as they do at a host's start, and the program runs until
// the office ends (the add-ins then shut down as at a host's exit) or it is
// interrupted (the add-ins disconnect, everything it put into the office is
// taken out again, and the office and its documents are left as they are).

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <com/sun/star/frame/XFrame.hpp>

#include "calc/office.h"
#include "platform/com/com_ptr.h"

class QWidget;

namespace quillet::calc {
class Application;
}

namespace quillet::calc {

// Another quillet-calc is attached to the office already.
class AlreadyAttached : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One program attached to one office; one per office (a second throws
// AlreadyAttached).
class LiveSession {
public:
    // Shows the person a message (an add-in that failed to load); must not throw.
    using Reporter = std::function<void(const std::u16string& message)>;

    // Whose Format menu entries: ours (in Calc's module configuration, with
    // an interceptor on every frame), or the extension's that started us
    // (calc/extension/), whose handler hands its clicks to us.
    enum class Menus { Ours, Extensions };

    // Adopts the office's open spreadsheets and listens to it; needs the
    // QApplication. Throws AlreadyAttached, host::Error or calc::OfficeError.
    LiveSession(std::unique_ptr<calc::LiveOffice> office, Reporter report,
                Menus menus = Menus::Ours);
    // stop() when it has not ended.
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    const com::ComPtr<calc::Application>& application() const { return m_app; }
    calc::LiveOffice& office() { return *m_office; }
    // The hidden stand-in the add-in finds by the class "XLMAIN" while a
    // Calc document window is active (then its "foreignWindow" is that
    // window); it answers to no class while none is.
    QWidget* mainWindowStandIn() const;

    // Opens a file in a window of its own; throws host::Error.
    void open(const std::string& path);
    // Makes sure the office shows a spreadsheet (a new one if none is open).
    void ensureDocument();
    // Connects the add-ins registered to load at start (load behaviour 3,
    // ext_cm_Startup), then OnStartupComplete. Under the extension, a
    // session that no add-in gave a button to has nothing to answer: it
    // tells the extension why and ends.
    void startUp();

    // Called once, on the Qt thread, after the office ended (closed by the
    // person, or gone) and the add-ins were shut down.
    void onEnded(std::function<void()> ended) { m_ended = std::move(ended); }
    bool ended() const { return m_finished; }
    // Interrupted: the add-ins shut down, every listener is deregistered and
    // the connection closed; the office and its documents stay as they are.
    void stop() noexcept;

    struct Parts;

private:
    void shutDown() noexcept;
    void closeWhenNoWindowIsLeft();
    // Whether a client other than us is attached to the office now.
    bool otherClientsAttached() const;
    void finish() noexcept;
    // A click on a menu entry of ours in `frame`'s window (null: not known).
    void clickFrom(const std::u16string& url, const css::uno::Reference<css::frame::XFrame>& frame);
    void click(const std::u16string& url);
    void answerExtension();

    std::unique_ptr<calc::LiveOffice> m_office;
    Menus m_menus;
    int m_lock = -1;
    com::ComPtr<calc::Application> m_app;
    std::unique_ptr<Parts> m_parts;
    std::function<void()> m_ended;
    bool m_finished = false;
    bool m_watchingWindows = false;
};

// The whole interactive program, from its command line; the exit status.
// A usage error or --help is answered before anything starts.
int runCalcLive(int argc, char** argv);

// The interactive mode's part of --help.
std::string calcLiveUsage();

} // namespace quillet::calc
