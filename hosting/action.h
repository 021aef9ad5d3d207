#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::hosting {

// The ProgID a command's OnAction text names when it has the form
// "!<ProgID>", or nothing for any other action text (a macro name, "!<>",
// a missing bracket).
std::optional<std::u16string> progIdFromAction(std::u16string_view onAction);

} // namespace quillet::hosting
