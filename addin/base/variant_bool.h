#pragma once

#include <cstdint>

namespace quillet::addin {

// An automation Boolean: true is -1, false 0. Only `_Connect`'s members
// carry it; everything behind them uses bool.
class VariantBool {
public:
    static constexpr std::int16_t kTrue = -1;
    static constexpr std::int16_t kFalse = 0;

    constexpr VariantBool() noexcept = default;
    constexpr explicit VariantBool(bool on) noexcept : m_value(on ? kTrue : kFalse) {}
    // Any non-zero value a caller passes counts as true, as automation does.
    static constexpr VariantBool fromRaw(std::int16_t raw) noexcept {
        return VariantBool(raw != 0);
    }

    constexpr std::int16_t raw() const noexcept { return m_value; }
    constexpr explicit operator bool() const noexcept { return m_value != kFalse; }
    friend constexpr bool operator==(VariantBool, VariantBool) = default;

private:
    std::int16_t m_value = kFalse;
};

} // namespace quillet::addin
