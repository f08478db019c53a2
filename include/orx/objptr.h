// A counted interface pointer: holds one reference on the object it points at.
#pragma once

#include <cstddef>
#include <utility>

#include "orx/iobject.h"

namespace orx {

template <class I>
class objptr_t {
public:
    using interface_type = I;

    objptr_t() noexcept = default;
    objptr_t(std::nullptr_t) noexcept {}

    // Takes a reference of its own on `object`.
    explicit objptr_t(I* object) noexcept : object_(object)
    {
        if (object_)
            object_->AddRef();
    }

    objptr_t(const objptr_t& other) noexcept : objptr_t(other.object_) {}

    objptr_t(objptr_t&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }

    ~objptr_t() { reset(); }

    objptr_t& operator=(const objptr_t& other) noexcept
    {
        Assign(other.object_);
        return *this;
    }

    objptr_t& operator=(objptr_t&& other) noexcept
    {
        objptr_t taken(std::move(other));
        swap(taken);
        return *this;
    }

    objptr_t& operator=(I* object) noexcept
    {
        Assign(object);
        return *this;
    }

    objptr_t& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    // Releases the held reference.
    void reset() noexcept
    {
        I* old = object_;
        object_ = nullptr;
        if (old)
            old->Release();
    }

    // The pointer's address, for an interface call that stores a referenced pointer in it.
    // A held reference is released first, so that the call cannot overwrite and leak it.
    I** Ref() noexcept
    {
        reset();
        return &object_;
    }

    I* get() const noexcept { return object_; }
    I* operator->() const noexcept { return object_; }
    I& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    void swap(objptr_t& other) noexcept
    {
        I* held = object_;
        object_ = other.object_;
        other.object_ = held;
    }

private:
    // The new reference is taken before the old one is dropped, so that assigning a pointer
    // to the object already held cannot destroy it; the new pointer is stored before the old
    // object is released, so that a release that destroys this holder's owner finds nothing
    // left to write.
    void Assign(I* object) noexcept
    {
        if (object)
            object->AddRef();
        I* old = object_;
        object_ = object;
        if (old)
            old->Release();
    }

    I* object_ = nullptr;
};

template <class I, class J>
bool operator==(const objptr_t<I>& a, const objptr_t<J>& b) noexcept
{
    return a.get() == b.get();
}

template <class I, class J>
bool operator!=(const objptr_t<I>& a, const objptr_t<J>& b) noexcept
{
    return a.get() != b.get();
}

template <class I>
bool operator==(const objptr_t<I>& a, std::nullptr_t) noexcept
{
    return !a;
}

template <class I>
bool operator!=(const objptr_t<I>& a, std::nullptr_t) noexcept
{
    return static_cast<bool>(a);
}

template <class I>
void swap(objptr_t<I>& a, objptr_t<I>& b) noexcept
{
    a.swap(b);
}

#if defined(__i386__)
static_assert(sizeof(objptr_t<IObject>) == 4);
#endif

}  // namespace orx
