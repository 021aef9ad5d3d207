#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::sheet {

// Sheet and bar names compare as the host compares them: ASCII letters
// without regard to case, everything else exactly.
bool equalNoCase(std::u16string_view a, std::u16string_view b);

// A lone surrogate has no UTF-8 form and is written as U+FFFD.
std::string toUtf8(std::u16string_view text);
// Strict: nullopt for malformed, overlong or surrogate-encoding input.
std::optional<std::u16string> fromUtf8(std::string_view text);

} // namespace quillet::sheet
