#pragma once

namespace quillet::addin {

// The program's title: message box captions and the settings' application.
inline constexpr char16_t kTitle[] = u"Quillet";

} // namespace quillet::addin
