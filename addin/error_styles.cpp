/*
 * Turns the exception being handled into text and shows text in a message box under the program's
 * title. describeFailure must run inside a catch block, since its bare throw with no exception in
 * flight ends the process.
 */
#include "addin/error_styles.h"

#include <exception>
#include <stdexcept>

#include "addin/connect.h"
#include "host/error.h"
#include "platform/registry/registry_error.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/text.h"

namespace quillet::addin {

std::u16string describeFailure() noexcept {
    // The inner try sorts by type; the outer one catches a failure while the text itself is being
    // built.
    try {
        try {
            throw;
        } catch (const host::Error& error) {
            return error.description();
        } catch (const registry::RegistryError& error) {
            return toolkit::fromQString(error.message());
        } catch (const std::exception& error) {
            return toolkit::fromQString(QString::fromUtf8(error.what()));
        } catch (...) {
            return u"Unknown error";
        }
    } catch (...) {
        return u"Unknown error";
    }
}

void reportFailure(const std::u16string& description) noexcept {
    try {
        toolkit::msgBox(description, kTitle);
    } catch (...) {
        // Nowhere left to report to.
    }
}

} // namespace quillet::addin
