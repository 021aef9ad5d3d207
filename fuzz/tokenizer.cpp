// The formula tokenizer: it accepts exactly what it can normalise, its tokens
// spell the normalised formula, and normalising is idempotent.

#include "cells/tokenizer.h"
#include "fuzz/text_input.h"

using namespace quillet::formula;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string formula = u"=" + quillet::fuzz::textOf(data, size);

    FormulaError error;
    const auto tokens = tokenize(formula, &error);
    const auto normalised = normaliseFormula(formula);
    QUILLET_FUZZ_CHECK(tokens.has_value() == normalised.has_value());
    if (!tokens) {
        // Equality is allowed: an error may be reported at the end of the text, past its last
        // unit.
        QUILLET_FUZZ_CHECK(error.position <= formula.size());
        return 0;
    }

    std::u16string joined = u"=";
    // Position 0 holds the "=", so the first token must start at 1 or later; for "=A", of size 2,
    // only position 1 passes both checks.
    std::size_t previous = 0;
    for (const Token& token : *tokens) {
        QUILLET_FUZZ_CHECK(token.position > previous);
        QUILLET_FUZZ_CHECK(token.position < formula.size());
        previous = token.position;
        joined += token.text;
    }
    // Tokens exist here, so by the agreement check above normalised holds a value too.
    QUILLET_FUZZ_CHECK(joined == *normalised);

    const auto again = tokenize(*normalised);
    QUILLET_FUZZ_CHECK(again.has_value());
    QUILLET_FUZZ_CHECK(again->size() == tokens->size());
    // Equal counts keep i in range for both lists. Positions are not compared, so normalising is
    // free to shift tokens.
    for (std::size_t i = 0; i < tokens->size(); ++i) {
        QUILLET_FUZZ_CHECK((*again)[i].kind == (*tokens)[i].kind);
        QUILLET_FUZZ_CHECK((*again)[i].text == (*tokens)[i].text);
    }
    return 0;
}
