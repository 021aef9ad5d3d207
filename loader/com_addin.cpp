/*
 * Builds the ComAddIn by moving in the two strings its accessors return.
 */
#include "loader/com_addin.h"

#include <utility>

namespace quillet::loader {

ComAddIn::ComAddIn(std::u16string progId, std::u16string friendlyName)
    : m_progId(std::move(progId)), m_friendlyName(std::move(friendlyName)) {
}

} // namespace quillet::loader
