#pragma once

#include <string>
#include <string_view>

namespace quillet::test {

// UTF-8 literals keep test tables readable; the system works in UTF-16.
std::u16string u16(std::string_view utf8);
std::string u8(std::u16string_view utf16);

} // namespace quillet::test
