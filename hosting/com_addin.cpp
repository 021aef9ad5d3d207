#include "hosting/com_addin.h"

#include <utility>

namespace quillet::hosting {

ComAddIn::ComAddIn(std::u16string progId, std::u16string friendlyName)
    : m_progId(std::move(progId)), m_friendlyName(std::move(friendlyName)) {
}

} // namespace quillet::hosting
