#include "cells/text_functions.h"

#include <algorithm>

#include "host/error.h"

namespace quillet::cells {

std::optional<std::size_t> findPosition(std::u16string_view findText,
                                        std::u16string_view withinText, long long start) {
    if (start < 1 || start > static_cast<long long>(withinText.size()))
        return std::nullopt;
    const std::size_t at = withinText.find(findText, static_cast<std::size_t>(start - 1));
    if (at == std::u16string_view::npos)
        return std::nullopt;
    return at + 1;
}

std::optional<std::u16string> replacedText(std::u16string_view oldText, long long start,
                                           long long count, std::u16string_view newText) {
    if (start < 1 || count < 0)
        return std::nullopt;
    const auto length = static_cast<long long>(oldText.size());
    const auto from = static_cast<std::size_t>(std::min(start - 1, length));
    const auto to =
        static_cast<std::size_t>(std::min(static_cast<long long>(from) + count, length));
    std::u16string out(oldText.substr(0, from));
    out += newText;
    out += oldText.substr(to);
    return out;
}

double findText(std::u16string_view findText, std::u16string_view withinText, double start) {
    // Checked as a double first: a NaN or a start too large for a whole
    // number fails like any start outside withinText.
    std::optional<std::size_t> at;
    if (start >= 1 && start <= double(withinText.size()))
        at = findPosition(findText, withinText, static_cast<long long>(start));
    if (!at)
        throw host::Error(host::kFailed,
                          u"Unable to get the Find property of the WorksheetFunction class");
    return double(*at);
}

std::u16string replaceText(std::u16string_view oldText, double start, double numChars,
                           std::u16string_view newText) {
    // A start or count past the largest 32-bit whole number fails.
    std::optional<std::u16string> out;
    if (start >= 1 && numChars >= 0 && start <= 2147483647.0 && numChars <= 2147483647.0)
        out = replacedText(oldText, static_cast<long long>(start), static_cast<long long>(numChars),
                           newText);
    if (!out)
        throw host::Error(host::kFailed,
                          u"Unable to get the Replace property of the WorksheetFunction class");
    return std::move(*out);
}

} // namespace quillet::cells
