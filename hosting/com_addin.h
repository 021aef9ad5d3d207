#pragma once

#include <string>

#include "host/addin.h"
#include "platform/com/object.h"

namespace quillet::hosting {

// The host's object for one COM add-in, handed to it as AddInInst.
class ComAddIn final : public com::Object<host::AddIn> {
public:
    ComAddIn(std::u16string progId, std::u16string friendlyName);

    std::u16string typeName() override { return u"COMAddIn"; }
    std::u16string ProgId() override { return m_progId; }
    std::u16string Description() override { return m_friendlyName; }

private:
    std::u16string m_progId;
    std::u16string m_friendlyName;
};

} // namespace quillet::hosting
