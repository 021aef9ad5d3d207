#pragma once

// UTF-8 <-> UTF-16, for files, terminals and exception texts. Standard
// library only, so every layer can use it; the QString side is qstring.h.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::text {

// A lone surrogate has no UTF-8 form and is written as U+FFFD.
std::string toUtf8(std::u16string_view text);
void appendUtf8(std::string& out, std::u16string_view text);

// Offset of the first byte of the first ill-formed sequence (overlong forms,
// encoded surrogates and code points past U+10FFFF are ill-formed), or
// nothing when the whole text is valid UTF-8.
std::optional<std::size_t> findInvalidUtf8(std::string_view bytes);
// Callers validate first; decoding never fails on valid input.
std::u16string decodeValidUtf8(std::string_view validUtf8);
// Strict: nullopt for malformed, overlong or surrogate-encoding input.
std::optional<std::u16string> fromUtf8(std::string_view text);
// Keeps what is readable: each byte of an ill-formed sequence becomes U+FFFD.
std::u16string fromUtf8Lenient(std::string_view text);

} // namespace quillet::text
