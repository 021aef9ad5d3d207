/*
 * Keeps a host failure's text as UTF-8 for what() and UTF-16 for description(), and turns caught
 * exceptions into text.
 */
#include "host/error.h"

#include "platform/text/utf8.h"

namespace quillet::host {

// The base is initialised first, so it reads description before the move.
Error::Error(std::int32_t number, std::u16string description)
    : std::runtime_error(quillet::text::toUtf8(description)), m_number(number),
      m_description(std::move(description)) {
}

Error::~Error() = default;

std::u16string describeException(std::exception_ptr error, std::u16string_view unknown) noexcept {
    try {
        // Building the returned string can throw too; the outer try stops that from leaving a
        // noexcept function and terminating.
        try {
            std::rethrow_exception(std::move(error));
        } catch (const Error& e) {
            return e.description();
        } catch (const std::exception& e) {
            return quillet::text::fromUtf8Lenient(e.what());
        } catch (...) {
            return std::u16string(unknown);
        }
    } catch (...) {
        // Out of memory while describing: say the least.
        return {};
    }
}

} // namespace quillet::host
