/*
 * Reads, overwrites and changes the case of single UTF-16 units while the text keeps its length.
 * Positions are checked here, so one out of range gives an empty string or no write. Both case
 * directions go through mapUnits, in place or on a copy.
 */
#include "engine/text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace quillet::engine {

namespace {

// A mapping that would leave the BMP cannot be one unit; keep the original.
char16_t narrowMapped(char16_t unit, UChar32 mapped) {
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}

} // namespace

std::u16string charat(std::u16string_view text, std::int64_t p) {
    if (p < 1 || p > static_cast<std::int64_t>(text.size())) {
        return {};
    }
    return std::u16string(1, text[static_cast<std::size_t>(p - 1)]);
}

void overwriteat(std::u16string& text, std::int64_t p, std::int64_t count,
                 std::u16string_view replacement) {
    if (p < 1) {
        return;
    }
    // Counts the units from p to the end, p included: 5 units and p = 4 leave 2, so a three-unit
    // replacement is cut to two. Past the end it is 0 or less and nothing is written.
    const std::int64_t room = static_cast<std::int64_t>(text.size()) - p + 1;
    const std::int64_t n = std::min({count, static_cast<std::int64_t>(replacement.size()), room});
    if (n >= 1) {
        std::copy_n(replacement.begin(), n, text.begin() + (p - 1));
    }
}

char16_t upperUnit(char16_t unit) {
    // ASCII letters differ by 0x20 between the cases, so 'a' (0x61) gives 'A' (0x41) without
    // asking ICU.
    if (unit < 0x80) {
        return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
    }
    return narrowMapped(unit, u_toupper(unit));
}

namespace {

char16_t lowerUnit(char16_t unit) {
    if (unit < 0x80) {
        return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 0x20) : unit;
    }
    return narrowMapped(unit, u_tolower(unit));
}

template <char16_t (*Map)(char16_t)> void mapUnits(std::u16string& text) {
    for (char16_t& unit : text) {
        unit = Map(unit);
    }
}

} // namespace

std::u16string upper(std::u16string_view text) {
    std::u16string result(text);
    mapUnits<upperUnit>(result);
    return result;
}

std::u16string lower(std::u16string_view text) {
    std::u16string result(text);
    lowerInPlace(result);
    return result;
}

void lowerInPlace(std::u16string& text) {
    mapUnits<lowerUnit>(text);
}

} // namespace quillet::engine
