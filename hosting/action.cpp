#include "hosting/action.h"

namespace quillet::hosting {

std::optional<std::u16string> progIdFromAction(std::u16string_view onAction) {
    constexpr std::u16string_view open = u"!<";
    constexpr std::u16string_view close = u">";
    if (onAction.size() <= open.size() + close.size() || !onAction.starts_with(open) ||
        !onAction.ends_with(close))
        return std::nullopt;
    return std::u16string(
        onAction.substr(open.size(), onAction.size() - open.size() - close.size()));
}

} // namespace quillet::hosting
