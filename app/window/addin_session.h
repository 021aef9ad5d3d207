#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sheet/model.h"

namespace quillet::app {

// The host's side of its COM add-ins, as the window needs it: connect the
// registered ones at start, connect one when a "!<ProgID>" button is
// clicked, list them for the Add-ins dialog, and disconnect them at exit.
class AddInSession {
public:
    struct Row {
        std::u16string progId;
        std::u16string friendlyName;
        std::u16string description;
        std::uint32_t loadBehavior = 0;
        bool connected = false;
    };
    using Reporter = std::function<void(const std::u16string& message)>;

    virtual ~AddInSession() = default;
    virtual void startUp() = 0;
    virtual void shutDown() = 0;
    virtual std::vector<Row> addIns() const = 0;
    // The person's choice in the add-ins dialog, kept for the next start:
    // a connected add-in loads at start, a disconnected one does not.
    virtual bool connect(const std::u16string& progId) = 0;
    virtual bool disconnect(const std::u16string& progId) = 0;
    // False when this build has no add-in loading.
    virtual bool available() const = 0;
};

// Over the add-in loader when this build has one, else a session that lists
// and connects nothing. Installs itself as the application's add-in hook and
// removes the hook when destroyed; shuts down first if that has not run.
std::unique_ptr<AddInSession> makeAddInSession(com::ComPtr<sheet::Application> app,
                                               AddInSession::Reporter report);

} // namespace quillet::app
