/*
 * Turns a GUID into its braced registry text and into a hash value. Both work on the numeric
 * fields by shifting, so neither result depends on the byte order of the machine.
 */
#include "platform/com/guid.h"

namespace quillet::com {

std::string formatGuid(const GUID& g) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(38);
    // Writes the highest digit first and keeps leading zeros: put(0x1A, 4) shifts by 12, 8, 4 and
    // 0 and appends 001A.
    auto put = [&](std::uint64_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out.push_back(hex[(value >> shift) & 0xF]);
    };
    out.push_back('{');
    put(g.Data1, 8);
    out.push_back('-');
    put(g.Data2, 4);
    out.push_back('-');
    put(g.Data3, 4);
    out.push_back('-');
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    out.push_back('-');
    for (std::size_t i = 2; i < 8; ++i)
        put(g.Data4[i], 2);
    out.push_back('}');
    return out;
}

std::u16string formatGuidU16(const GUID& g) {
    const std::string narrow = formatGuid(g);
    // Widening char by char is enough because the text is pure ASCII.
    return std::u16string(narrow.begin(), narrow.end());
}

} // namespace quillet::com

std::size_t std::hash<quillet::com::GUID>::operator()(const quillet::com::GUID& g) const noexcept {
    // FNV-1a over the sixteen bytes.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int i = 0; i < 4; ++i)
        mix(std::uint8_t(g.Data1 >> (i * 8)));
    for (int i = 0; i < 2; ++i)
        mix(std::uint8_t(g.Data2 >> (i * 8)));
    for (int i = 0; i < 2; ++i)
        mix(std::uint8_t(g.Data3 >> (i * 8)));
    for (std::uint8_t b : g.Data4)
        mix(b);
    return std::size_t(h);
}
