#include "sheet/io/formula_file.h"

#include <algorithm>
#include <array>

#include "cells/tokenizer.h"

namespace quillet::sheet::io {

namespace {

constexpr std::u16string_view kPrefix = u"_XLFN.";

// Functions that came after the file format and are stored prefixed.
constexpr std::array<std::u16string_view, 24> kNewerFunctions = {
    u"CONCAT", u"TEXTJOIN",   u"IFS",         u"SWITCH",  u"MAXIFS",  u"MINIFS",
    u"IFNA",   u"XOR",        u"XLOOKUP",     u"XMATCH",  u"UNIQUE",  u"SEQUENCE",
    u"LET",    u"STDEV.S",    u"STDEV.P",     u"VAR.S",   u"VAR.P",   u"MODE.SNGL",
    u"DAYS",   u"ISOWEEKNUM", u"NUMBERVALUE", u"UNICHAR", u"UNICODE", u"PERCENTILE.INC",
};

bool isNewer(std::u16string_view name) {
    return std::find(kNewerFunctions.begin(), kNewerFunctions.end(), name) != kNewerFunctions.end();
}

} // namespace

std::u16string formulaFromFile(std::u16string_view stored) {
    const std::u16string formula = std::u16string(u"=").append(stored);
    const auto tokens = formula::tokenize(formula);
    if (!tokens)
        return formula;
    std::u16string out = u"=";
    for (const formula::Token& t : *tokens) {
        const std::u16string_view text = t.text;
        if (t.kind == formula::TokenKind::Function && text.starts_with(kPrefix) &&
            isNewer(text.substr(kPrefix.size())))
            out += text.substr(kPrefix.size());
        else
            out += text;
    }
    return out;
}

std::u16string formulaForFile(std::u16string_view formula) {
    const auto tokens = formula::tokenize(formula);
    if (!tokens)
        return std::u16string(formula.substr(formula.starts_with(u'=') ? 1 : 0));
    std::u16string out;
    for (const formula::Token& t : *tokens) {
        if (t.kind == formula::TokenKind::Function && isNewer(t.text))
            out += u"_xlfn.";
        out += t.text;
    }
    return out;
}

} // namespace quillet::sheet::io
