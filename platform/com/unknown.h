#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace quillet::com {

// Every interface names its identifier as `iid` and, unless it is IUnknown,
// its parent interface as `Base`; Object<> and ComPtr::as<> rely on both.
//
// No virtual destructor: the first three vtable slots must be exactly
// QueryInterface, AddRef, Release, and only Release ends an object's life.
class IUnknown {
public:
    static constexpr IID iid = makeGuid("{00000000-0000-0000-C000-000000000046}");

    // On success stores an added reference in *object; on failure stores
    // null there and returns E_NOINTERFACE (E_POINTER when object is null).
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr IID iid = makeGuid("{00000001-0000-0000-C000-000000000046}");

    // outer is the controlling object for aggregation; non-null is refused
    // with CLASS_E_NOAGGREGATION by factories that do not aggregate.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

} // namespace quillet::com
