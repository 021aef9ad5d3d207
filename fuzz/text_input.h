#pragma once

#include "fuzz/fuzz_support.h"
#include "platform/text/utf8.h"

namespace quillet::fuzz {

// Text as a person might type or paste it: the bytes as UTF-8 when they are,
// else as UTF-16 units (so lone surrogates come too).
inline std::u16string textOf(const std::uint8_t* data, std::size_t size) {
    if (auto decoded = quillet::text::fromUtf8(bytesOf(data, size)))
        return *std::move(decoded);
    return unitsOf(data, size);
}

} // namespace quillet::fuzz
