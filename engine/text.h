#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Positions here are 1-based, as the case fix-ups count them; every length
// counts UTF-16 code units.
namespace quillet::engine {

// The character at position p as a one-unit string, or empty past the end.
std::u16string charat(std::u16string_view text, std::int64_t p);

// Overwrites the units at p… with the first n units of replacement, where n
// is the smallest of count, the replacement's length and the room left from
// p to the end. The text never changes length.
void overwriteat(std::u16string& text, std::int64_t p, std::int64_t count,
                 std::u16string_view replacement);

// Simple (one unit to one unit) case mappings: lengths never change and
// surrogate units are left alone.
char16_t upperUnit(char16_t unit);
std::u16string upper(std::u16string_view text);
std::u16string lower(std::u16string_view text);
void lowerInPlace(std::u16string& text);

} // namespace quillet::engine
