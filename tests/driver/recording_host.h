#pragma once

// A host Application that passes every call to a real one, logs the writes
// of the run host settings and can make the k-th call of a named operation
// fail the way the host fails. Ranges, their enumerations and the worksheet
// functions it hands out are wrapped the same way.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/application.h"
#include "host/range.h"
#include "host/worksheet_function.h"
#include "platform/com/object.h"

namespace quillet::driver::test {

using com::ComPtr;

class CallLog {
public:
    // "ScreenUpdating=0", "EnableEvents=1", "Calculation=-4105".
    std::vector<std::string> settings;
    // Every cell write, as "Sheet1!$A$1=text" (before it is passed on).
    std::vector<std::string> writes;
    // Called before each cell write is passed on.
    std::function<void(const std::string& write)> onWrite;

    // The k-th call (1-based) of `operation` from now throws host::Error
    // with the host's generic failure number.
    void failCall(std::string operation, int k);
    // Counts the call and throws when it is the one to fail.
    void call(const std::string& operation);
    int calls(const std::string& operation) const;

private:
    std::map<std::string, int> m_calls;
    std::map<std::string, int> m_failAt;
};

ComPtr<host::Application> recordingApplication(ComPtr<host::Application> inner,
                                               std::shared_ptr<CallLog> log);

} // namespace quillet::driver::test
