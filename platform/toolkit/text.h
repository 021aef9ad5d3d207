#pragma once

// The toolkit's names for the one QString conversion (platform/text).

#include "platform/text/qstring.h"

namespace quillet::toolkit {

using text::fromQString;
using text::toQString;

} // namespace quillet::toolkit
