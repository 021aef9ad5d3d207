// The one UTF-8 codec of every file and terminal boundary, checked against ICU's
// strict converter and against itself.

#include "platform/text/utf8.h"
#include "fuzz/fuzz_support.h"

#include <unicode/ustring.h>

namespace {

// ICU's answer to "is this well-formed UTF-8", and its decoding when it is.
std::optional<std::u16string> icuDecode(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0'); // never more units than bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool wellFormed(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
            units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (units[i] >= 0xD800 && units[i] <= 0xDFFF)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet::text;
    const std::string_view bytes = quillet::fuzz::bytesOf(data, size);

    const auto bad = findInvalidUtf8(bytes);
    const auto decoded = fromUtf8(bytes);
    const auto expected = icuDecode(bytes);
    QUILLET_FUZZ_CHECK(decoded.has_value() == !bad.has_value());
    QUILLET_FUZZ_CHECK(decoded == expected);
    // The lenient decoder reads valid text as the strict one does.
    const std::u16string lenient = fromUtf8Lenient(bytes);
    if (decoded)
        QUILLET_FUZZ_CHECK(lenient == *decoded);
    if (bad) {
        // Everything before the reported byte is well-formed on its own.
        QUILLET_FUZZ_CHECK(*bad < bytes.size());
        QUILLET_FUZZ_CHECK(!findInvalidUtf8(bytes.substr(0, *bad)));
        QUILLET_FUZZ_CHECK(icuDecode(bytes.substr(0, *bad)).has_value());
    } else {
        QUILLET_FUZZ_CHECK(decodeValidUtf8(bytes) == *decoded);
        QUILLET_FUZZ_CHECK(toUtf8(*decoded) == bytes);
    }

    // The same bytes read as UTF-16: encoding always gives valid UTF-8, and
    // gives the text back unless a lone surrogate had to become U+FFFD.
    const std::u16string units = quillet::fuzz::unitsOf(data, size);
    const std::string encoded = toUtf8(units);
    QUILLET_FUZZ_CHECK(!findInvalidUtf8(encoded));
    const auto back = fromUtf8(encoded);
    QUILLET_FUZZ_CHECK(back.has_value() && back->size() == units.size());
    if (wellFormed(units))
        QUILLET_FUZZ_CHECK(*back == units);
    std::string appended = "x";
    appendUtf8(appended, units);
    QUILLET_FUZZ_CHECK(appended == "x" + encoded);
    return 0;
}
