/*
 * Checks and converts text between UTF-8 and UTF-16 without help from any library codec. One
 * helper measures the sequence at a given offset and decides whether it is well formed. The strict
 * path runs it over the whole text before decoding anything, while the lenient path asks it
 * sequence by sequence and decodes each accepted slice. The decoder itself does no validation, so
 * its result means something only for bytes that have passed that check. Encoding has no failure
 * result, because unpaired surrogates are replaced on the way.
 */
#include "platform/text/utf8.h"

namespace quillet::text {

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed sequence at bytes[i], or 0 when it is ill-formed.
std::size_t sequenceLength(std::string_view bytes, std::size_t i) {
    const auto at = [&](std::size_t k) {
        return static_cast<unsigned char>(bytes[i + k]);
    };
    const std::size_t left = bytes.size() - i;
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. They end
    // in the final branch, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The length test must come first, since it keeps at(1) inside the view. Only the second byte
    // has a lead-dependent range: E0 80 80 fails here because 0x80 is below 0xA0.
    if (left < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (!isContinuation(at(k))) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::optional<std::size_t> findInvalidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return std::nullopt;
}

std::u16string decodeValidUtf8(std::string_view bytes) {
    std::u16string out;
    // Enough for any valid input: one to three bytes give one unit, and four bytes give two.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // The shift leaves just the payload bits of the lead byte. For E2 82 AC the mask is 0x0F,
        // so code goes 0x2, 0x82, 0x20AC.
        char32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        // Past the 16-bit range the code is split into a surrogate pair: U+1F600 leaves 0xF600,
        // which gives D83D DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

void appendUtf8(std::string& out, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // Only this one unit is consumed, so whatever follows an unpaired high surrogate is
            // still encoded in its own right.
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    appendUtf8(out, text);
    return out;
}

std::optional<std::u16string> fromUtf8(std::string_view text) {
    // Tests whether an offset is present, not its value, so an error at offset 0 also counts.
    if (findInvalidUtf8(text)) {
        return std::nullopt;
    }
    return decodeValidUtf8(text);
}

std::u16string fromUtf8Lenient(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = sequenceLength(text, i);
        if (length == 0) {
            out.push_back(u'\uFFFD');
            // Moving on by a single byte lets decoding resume at the next readable character: E2
            // 82 41 becomes two U+FFFD and then "A".
            ++i;
            continue;
        }
        out += decodeValidUtf8(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace quillet::text
