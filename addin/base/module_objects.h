#pragma once

namespace quillet::addin {

// The module's count of live objects, for DllCanUnloadNow: every object
// the module hands out (connections, dialogs) counts itself in and out.
void moduleObjectCreated() noexcept;
void moduleObjectDestroyed() noexcept;
long liveModuleObjects() noexcept;

// Class factory locks (IClassFactory::LockServer).
void lockModule(bool lock) noexcept;
long moduleLocks() noexcept;

} // namespace quillet::addin
