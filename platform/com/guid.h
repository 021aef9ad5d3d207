#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::com {

// Laid out as the Windows structure, so a GUID handed across the module
// boundary is the same sixteen bytes on both sides.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;

namespace detail {

template <typename Char> constexpr int hexDigit(Char c) {
    if (c >= Char('0') && c <= Char('9'))
        return int(c - Char('0'));
    if (c >= Char('a') && c <= Char('f'))
        return int(c - Char('a')) + 10;
    if (c >= Char('A') && c <= Char('F'))
        return int(c - Char('A')) + 10;
    return -1;
}

// Accepts exactly "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in
// either case; nothing around it, no missing braces.
template <typename Char> constexpr std::optional<GUID> parseGuid(std::basic_string_view<Char> s) {
    if (s.size() != 38 || s.front() != Char('{') || s.back() != Char('}'))
        return std::nullopt;
    constexpr std::size_t dashes[] = {9, 14, 19, 24};
    for (std::size_t d : dashes)
        if (s[d] != Char('-'))
            return std::nullopt;
    std::uint8_t bytes[16]{};
    std::size_t n = 0;
    for (std::size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24)
            continue;
        const int hi = hexDigit(s[i]);
        const int lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[n++] = std::uint8_t(hi * 16 + lo);
        ++i;
    }
    GUID g;
    g.Data1 = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
              std::uint32_t(bytes[2]) << 8 | bytes[3];
    g.Data2 = std::uint16_t(bytes[4] << 8 | bytes[5]);
    g.Data3 = std::uint16_t(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return g;
}

} // namespace detail

// Parse the registry text form "{8-4-4-4-12}"; empty on anything else.
constexpr std::optional<GUID> parseGuid(std::string_view text) {
    return detail::parseGuid(text);
}
constexpr std::optional<GUID> parseGuid(std::u16string_view text) {
    return detail::parseGuid(text);
}

// For identifiers written in source: a malformed literal fails to compile.
consteval GUID makeGuid(std::string_view text) {
    const auto g = parseGuid(text);
    if (!g)
        throw "malformed GUID literal";
    return *g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, as the registry shows it.
std::string formatGuid(const GUID& guid);
std::u16string formatGuidU16(const GUID& guid);

} // namespace quillet::com

template <> struct std::hash<quillet::com::GUID> {
    std::size_t operator()(const quillet::com::GUID& g) const noexcept;
};
