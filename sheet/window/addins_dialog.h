#pragma once

#include <cstdint>

#include <QString>

class QWidget;

namespace quillet::hosting {
class AddInManager;
}

namespace quillet::sheet {

// The registry's load behaviour in the words the add-ins list uses:
// "Load at Startup (3)", "Unknown (77)".
QString loadBehaviorText(std::uint32_t value);

// Tools > COM Add-Ins: every add-in registered for the current user, ticked
// when it is connected. OK connects what the person ticked and disconnects
// what they cleared, each kept for the next start; Cancel changes nothing.
void showAddInsDialog(QWidget* parent, hosting::AddInManager& addIns);

} // namespace quillet::sheet
