#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/com/com_ptr.h"

namespace quillet::com {

namespace detail {

template <typename I> void* castTo(I* self, const IID& iid) noexcept {
    if (iid == I::iid)
        return self;
    if constexpr (requires { typename I::Base; })
        return castTo<typename I::Base>(static_cast<typename I::Base*>(self), iid);
    else
        return nullptr;
}

} // namespace detail

// Reference counting and QueryInterface for an implementation of one or more
// interfaces. QueryInterface answers each listed interface and all of its
// bases (IUnknown through the first one listed). Create objects with make<>():
// the count starts at one, owned by the returned pointer.
template <typename... Interfaces> class Object : public Interfaces... {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        void* found = nullptr;
        ((found = detail::castTo<Interfaces>(static_cast<Interfaces*>(this), iid)) || ...);
        *object = found;
        if (!found)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override {
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    Object() = default;
    virtual ~Object() = default;

    std::uint32_t refCount() const noexcept { return m_refs.load(); }

private:
    std::atomic<std::uint32_t> m_refs{1};
};

template <typename T, typename... Args> ComPtr<T> make(Args&&... args) {
    ComPtr<T> result;
    result.attach(new T(std::forward<Args>(args)...));
    return result;
}

} // namespace quillet::com
