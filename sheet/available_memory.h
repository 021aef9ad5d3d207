#pragma once

#include <cstdint>

namespace quillet::sheet {

// The memory this process can still take: the system's available memory,
// capped by its address-space limit. Zero when it cannot be told.
std::uint64_t availableMemory();

} // namespace quillet::sheet
