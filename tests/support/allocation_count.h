#pragma once

// For test programs that check how much a piece of code allocates. The
// program builds tests/support/allocation_count.cpp (QUILLET_ALLOCATION_COUNT
// in CMake), which replaces the global operator new for the whole program, so
// such a check is a test executable of its own.

namespace quillet::test {

// Every allocation through operator new since the program started.
long long allocationCount();

} // namespace quillet::test
