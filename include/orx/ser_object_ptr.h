// An owning pointer to an object of a described type, held with its type descriptor and the
// allocator its memory came from: the value that fields and typed values use to keep a
// serialisable object by pointer.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "orx/iallocator.h"
#include "orx/meta_info.h"

namespace orx {

namespace detail {
struct SerObjectPtrLayout;
}

// T is void for an untyped object, or a polymorphic base class: an object held without a
// descriptor is then destroyed through its own virtual destructor.
template <class T>
class SerObjectPtrT {
    static_assert(std::is_void_v<T> || std::has_virtual_destructor_v<T>,
                  "a typed holder needs a base class with a virtual destructor");

public:
    SerObjectPtrT() noexcept = default;

    // Holds `object` as it is. With an allocator (referenced) the object is owned: its memory
    // came from that allocator and is freed through it. Without one it is only referred to.
    // A descriptor without an object names the type expected from a read.
    SerObjectPtrT(T* object, const MetaInfo* descriptor, IAllocator* allocator) noexcept
        : object_(object), descriptor_(descriptor), allocator_(allocator)
    {
        if (allocator_)
            allocator_->AddRef();
    }

    SerObjectPtrT(const SerObjectPtrT& source) : SerObjectPtrT() { CopyFrom(source); }

    SerObjectPtrT(SerObjectPtrT&& source) noexcept { swap(source); }

    ~SerObjectPtrT()
    {
        Reset();
        if (allocator_)
            allocator_->Release();
    }

    SerObjectPtrT& operator=(const SerObjectPtrT& source)
    {
        if (this != &source)
            CopyFrom(source);
        return *this;
    }

    SerObjectPtrT& operator=(SerObjectPtrT&& source) noexcept
    {
        SerObjectPtrT taken(std::move(source));
        swap(taken);
        return *this;
    }

    // Makes this holder a copy of `source`: an empty source empties it (object, descriptor and
    // allocator); otherwise the object is cloned through the source's descriptor into memory
    // from `allocator`, or from the source's allocator when none is given, and replaces the
    // object held so far. Without an allocator, a descriptor or a clone: std::bad_alloc, and
    // this holder is unchanged.
    void CopyFrom(const SerObjectPtrT& source, IAllocator* allocator = nullptr)
    {
        if (!source.object_) {
            SerObjectPtrT empty;
            swap(empty);
            return;
        }
        IAllocator* memory = allocator ? allocator : source.allocator_;
        const MetaInfo* descriptor = source.descriptor_;
        if (!memory || !descriptor || !descriptor->operations)
            throw std::bad_alloc();
        void* clone = descriptor->operations->Create(source.object_, memory);
        if (!clone)
            throw std::bad_alloc();
        Attach(static_cast<T*>(clone), descriptor, memory);
    }

    // Destroys and frees an owned object; an object held without an allocator is only
    // forgotten. The descriptor and the allocator stay.
    void Reset() noexcept
    {
        T* object = object_;
        object_ = nullptr;
        if (!object || !allocator_)
            return;
        if (descriptor_ && descriptor_->operations)
            descriptor_->operations->Destroy(object);
        else if constexpr (!std::is_void_v<T>)
            object->~T();
        allocator_->Free(object);
    }

    // Replaces the held object (which is reset, unless it is `object` itself) by `object`, with
    // its descriptor and the allocator it was made with (referenced; the old one is released).
    void Attach(T* object, const MetaInfo* descriptor, IAllocator* allocator) noexcept
    {
        if (allocator)
            allocator->AddRef();
        if (object == object_)
            object_ = nullptr;
        Reset();
        if (allocator_)
            allocator_->Release();
        object_ = object;
        descriptor_ = descriptor;
        allocator_ = allocator;
    }

    // Gives up the object without destroying it; the caller frees it through allocator().
    T* Detach() noexcept
    {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

    T* get() const noexcept { return object_; }
    const MetaInfo* descriptor() const noexcept { return descriptor_; }
    IAllocator* allocator() const noexcept { return allocator_; }
    bool empty() const noexcept { return object_ == nullptr; }

    void swap(SerObjectPtrT& other) noexcept
    {
        std::swap(object_, other.object_);
        std::swap(descriptor_, other.descriptor_);
        std::swap(allocator_, other.allocator_);
    }

private:
    friend struct detail::SerObjectPtrLayout;

    T* object_ = nullptr;
    const MetaInfo* descriptor_ = nullptr;
    IAllocator* allocator_ = nullptr;
};

using SerObjectPtr = SerObjectPtrT<void>;

template <class T>
void swap(SerObjectPtrT<T>& a, SerObjectPtrT<T>& b) noexcept
{
    a.swap(b);
}

namespace detail {

// The field order is part of the cross-module layout; on the 32-bit target it is fixed.
struct SerObjectPtrLayout {
    static_assert(offsetof(SerObjectPtr, object_) == 0);
    static_assert(offsetof(SerObjectPtr, descriptor_) == sizeof(void*));
    static_assert(offsetof(SerObjectPtr, allocator_) == 2 * sizeof(void*));
#if defined(__i386__)
    static_assert(sizeof(SerObjectPtr) == 12);
#endif
};

}  // namespace detail

}  // namespace orx
