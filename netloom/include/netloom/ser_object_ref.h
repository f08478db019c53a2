// A described-object pointer that refers to an object without owning it: the object, its type
// descriptor and the allocator that made it, laid out as orx::SerObjectPtr so that the
// framework's serializers read and write it as one. Copies refer to the same object and each
// holds its own reference on the allocator; destroying or overwriting a holder releases only
// that reference. The object lives until its owner destroys it (DestroyObject).
#pragma once

#include <cstddef>

#include "orx/iallocator.h"
#include "orx/meta_info.h"
#include "orx/ser_object_ptr.h"

namespace netloom {

template <class T>
class SerObjectRef {
public:
    SerObjectRef() noexcept = default;

    // Refers to `object`, made through `descriptor` with memory of `allocator` (referenced).
    SerObjectRef(T* object, const orx::MetaInfo* descriptor, orx::IAllocator* allocator) noexcept
        : object_(object), descriptor_(descriptor), allocator_(allocator)
    {
        if (allocator_)
            allocator_->AddRef();
    }

    SerObjectRef(const SerObjectRef& other) noexcept
        : SerObjectRef(other.object_, other.descriptor_, other.allocator_)
    {
    }

    SerObjectRef& operator=(const SerObjectRef& other) noexcept
    {
        if (other.allocator_)
            other.allocator_->AddRef();
        if (allocator_)
            allocator_->Release();
        object_ = other.object_;
        descriptor_ = other.descriptor_;
        allocator_ = other.allocator_;
        return *this;
    }

    ~SerObjectRef()
    {
        if (allocator_)
            allocator_->Release();
    }

    T* get() const noexcept { return object_; }
    const orx::MetaInfo* descriptor() const noexcept { return descriptor_; }
    orx::IAllocator* allocator() const noexcept { return allocator_; }
    bool empty() const noexcept { return object_ == nullptr; }

    // For the owner: destroys the object through its descriptor, frees its memory through the
    // allocator and empties this holder. Other holders that refer to it must be gone or unused.
    void DestroyObject() noexcept
    {
        if (object_ && descriptor_ && descriptor_->operations)
            descriptor_->operations->Destroy(object_);
        if (object_ && allocator_)
            allocator_->Free(object_);
        *this = SerObjectRef();
    }

private:
    template <class>
    friend struct SerObjectRefLayout;

    T* object_ = nullptr;
    const orx::MetaInfo* descriptor_ = nullptr;
    orx::IAllocator* allocator_ = nullptr;
};

// The serializers see the holder as an orx::SerObjectPtr.
template <class T>
struct SerObjectRefLayout {
    static_assert(sizeof(SerObjectRef<T>) == sizeof(orx::SerObjectPtr));
    static_assert(offsetof(SerObjectRef<T>, object_) == 0);
    static_assert(offsetof(SerObjectRef<T>, descriptor_) == sizeof(void*));
    static_assert(offsetof(SerObjectRef<T>, allocator_) == 2 * sizeof(void*));
};

}  // namespace netloom
