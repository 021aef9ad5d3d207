// The case fix-ups on any UTF-16 text, lone surrogates included: they keep
// the text's length (Sentence case drops only trailing spaces) and change
// nothing but the case of letters.

#include "engine/case_engine.h"
#include "engine/text.h"
#include "fuzz/fuzz_support.h"

namespace {

using quillet::engine::lower;
using quillet::engine::upper;

bool sameLetterUpToCase(char16_t a, char16_t b) {
    if (a == b)
        return true;
    const std::u16string_view x(&a, 1);
    const std::u16string_view y(&b, 1);
    return lower(x) == lower(y) || upper(x) == upper(y);
}

void checkOnlyCaseChanged(std::u16string_view before, std::u16string_view after) {
    QUILLET_FUZZ_CHECK(before.size() == after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        QUILLET_FUZZ_CHECK(sameLetterUpToCase(before[i], after[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One engine for the whole run, as the dialog keeps one: each call must
    // leave it fit for the next.
    static quillet::engine::CaseEngine engine;
    const std::u16string text = quillet::fuzz::unitsOf(data, size);

    checkOnlyCaseChanged(text, engine.propercasefix(text));

    const std::size_t kept = text.find_last_not_of(u' ');
    const std::u16string_view trimmed =
        std::u16string_view(text).substr(0, kept == std::u16string::npos ? 0 : kept + 1);
    checkOnlyCaseChanged(trimmed, engine.sentencecase(text));
    return 0;
}
