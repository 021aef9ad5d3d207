#include "addin/base/error_styles.h"

#include <exception>
#include <stdexcept>

#include "addin/base/title.h"
#include "host/error.h"
#include "platform/registry/registry_error.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/text.h"

namespace quillet::addin {

std::u16string describeFailure() noexcept {
    const std::exception_ptr error = std::current_exception();
    try {
        try {
            std::rethrow_exception(error);
        } catch (const registry::RegistryError& e) {
            // Its message without the file's path, which means nothing in a box.
            return toolkit::fromQString(e.message());
        } catch (...) {
            return host::describeException(error);
        }
    } catch (...) {
        return host::describeException(error);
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
