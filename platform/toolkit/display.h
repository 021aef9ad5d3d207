#pragma once

// The toolkit's own hooks into the deferred display push (see flushDisplay).

#include "platform/toolkit/clock.h"

namespace quillet::toolkit::detail {

// Flushes when changes are pending and a display frame has passed since the
// last flush. `now` is the caller's reading of the toolkit's clock: a yield
// reads it once for this and for its own interval.
void flushDisplayIfDue(SteadyTime now);
// Flushes when changes are pending.
void flushDisplayIfPending();

} // namespace quillet::toolkit::detail
