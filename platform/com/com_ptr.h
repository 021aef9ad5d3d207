#pragma once

#include <concepts>
#include <cstddef>
#include <utility>

#include "platform/com/unknown.h"

namespace quillet::com {

// The one owner of COM references. Copying adds a reference, moving steals
// it, storing empty releases, storing another object releases the old one
// (after taking the new one, so self-assignment is harmless).
template <typename T> class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a reference of its own; use attach() to adopt one instead.
    explicit ComPtr(T* object) noexcept : m_ptr(object) { addRef(); }
    ComPtr(const ComPtr& other) noexcept : m_ptr(other.m_ptr) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <typename U>
    requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& other)
    noexcept : m_ptr(other.get()) { addRef(); }
    template <typename U>
    requires std::convertible_to<U*, T*> ComPtr(ComPtr<U>&& other)
    noexcept : m_ptr(other.detach()) {}
    ~ComPtr() { release(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    void reset() noexcept {
        // Clear first: a Release that re-enters must not see a dangling pointer here.
        T* old = std::exchange(m_ptr, nullptr);
        if (old)
            old->Release();
    }
    // Adopts a reference the caller already owns.
    void attach(T* object) noexcept {
        T* old = std::exchange(m_ptr, object);
        if (old)
            old->Release();
    }
    // Hands the reference to the caller, who must release it.
    [[nodiscard]] T* detach() noexcept { return std::exchange(m_ptr, nullptr); }

    // For out-parameters: releases what is held, then lends the slot.
    T** put() noexcept {
        reset();
        return &m_ptr;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // QueryInterface for U; empty when this is empty or U is not supported.
    template <typename U> ComPtr<U> as() const noexcept {
        ComPtr<U> result;
        if (m_ptr) {
            void* raw = nullptr;
            if (SUCCEEDED(m_ptr->QueryInterface(U::iid, &raw)) && raw)
                result.attach(static_cast<U*>(raw));
        }
        return result;
    }

    void swap(ComPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    template <typename U> friend bool operator==(const ComPtr& a, const ComPtr<U>& b) noexcept {
        return a.get() == b.get();
    }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }

private:
    void addRef() noexcept {
        if (m_ptr)
            m_ptr->AddRef();
    }
    void release() noexcept {
        if (m_ptr)
            m_ptr->Release();
    }

    T* m_ptr = nullptr;
};

} // namespace quillet::com
