#pragma once

// The names the extension in the office and our host on its pipe agree on.

namespace quillet::calc::extension {

// The extension's identifier (description.xml).
inline constexpr char kIdentifier[] = "org.quillet.calc";
// The scheme of the commands its protocol handler owns; the menu's commands
// are our host's own (menu.h).
inline constexpr char kScheme[] = "vnd.quillet:";
// The command of the extension's Format > Quillet entry (Addons.xcu says
// it too): the add-in's button, by its tag.
inline constexpr char kMenuCommand[] = "vnd.quillet:button?tag=Quillet";
inline constexpr char kStartJob[] = "org.quillet.calc.StartJob";
inline constexpr char kMenuHandler[] = "org.quillet.calc.MenuHandler";
// Our host initialises one with (XDispatch) when it answers clicks, or with
// (empty, text) when it will not, the text saying why.
inline constexpr char kHostLink[] = "org.quillet.calc.HostLink";
// Initialised with our host's listener, it stands for it on Calc's views and
// documents: Calc calls those listeners without catching, so a dead host's
// would take the office down.
inline constexpr char kListenerRelay[] = "org.quillet.calc.ListenerRelay";

} // namespace quillet::calc::extension
