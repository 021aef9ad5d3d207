/*
 * Keeps two process-wide atomic counters, one of live objects and one of class factory locks.
 * DllCanUnloadNow reads both, and lets the module go only when both are zero.
 */
#include "addin/base/module_objects.h"

#include <atomic>

namespace quillet::addin {

namespace {

std::atomic<long> g_liveObjects{0};
std::atomic<long> g_locks{0};

} // namespace

void moduleObjectCreated() noexcept {
    ++g_liveObjects;
}
void moduleObjectDestroyed() noexcept {
    --g_liveObjects;
}
long liveModuleObjects() noexcept {
    return g_liveObjects.load();
}
void lockModule(bool lock) noexcept {
    if (lock)
        ++g_locks;
    else
        --g_locks;
}
long moduleLocks() noexcept {
    return g_locks.load();
}

} // namespace quillet::addin
