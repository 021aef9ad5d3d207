#include "host/text_functions.h"

#include <algorithm>

#include "host/error.h"

namespace quillet::host {

double findText(std::u16string_view findText, std::u16string_view withinText, double start) {
    // The host's FIND: start counts from 1 and must fall inside withinText.
    if (!(start >= 1) || start > double(withinText.size()))
        throw Error(kFailed, u"Unable to get the Find property of the WorksheetFunction class");
    const auto from = static_cast<std::size_t>(start) - 1;
    const std::size_t at = withinText.find(findText, from);
    if (at == std::u16string_view::npos)
        throw Error(kFailed, u"Unable to get the Find property of the WorksheetFunction class");
    return double(at + 1);
}

std::u16string replaceText(std::u16string_view oldText, double start, double numChars,
                           std::u16string_view newText) {
    if (!(start >= 1) || !(numChars >= 0) || start > 2147483647.0 || numChars > 2147483647.0)
        throw Error(kFailed,
                    u"Unable to get the Replace property of the WorksheetFunction class");
    const std::size_t from = std::min(static_cast<std::size_t>(start) - 1, oldText.size());
    const std::size_t count = std::min(static_cast<std::size_t>(numChars), oldText.size() - from);
    std::u16string out(oldText.substr(0, from));
    out += newText;
    out += oldText.substr(from + count);
    return out;
}

} // namespace quillet::host
