#pragma once

// The toolkit's own hooks into the deferred display push (see flushDisplay).

namespace quillet::toolkit::detail {

// Flushes when changes are pending and a display frame has passed since the
// last flush.
void flushDisplayIfDue();
// Flushes when changes are pending.
void flushDisplayIfPending();

} // namespace quillet::toolkit::detail
