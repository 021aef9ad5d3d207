#pragma once

// The toolkit's types stay public even for code built with hidden visibility
// (the add-in module), so that type checks and virtual calls across the
// module boundary meet one type.
#define QUILLET_TOOLKIT_API __attribute__((visibility("default")))
