// Reference-counted objects of the framework: orx::Object over a class T and its creation
// policy, and the creation procedures (the class factory is in generic_object_factory.h).
//
// A class T names its interfaces and its creation procedure:
//     class Foo : public IFoo, public IBar, public ObjectRootEx<AllocatorTracerLocatorStrategy> {
//     public:
//         using Interfaces = InterfaceList<IFoo, IBar>;
//         using CreationPolicy = LocatorObjectFactory;
//     protected:
//         explicit Foo(IServiceLocator* locator);
//         ~Foo();
//     };
// and is made by the factory that CreateGenericObjectFactory<Foo> hands out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "orx/exception_mapping.h"
#include "orx/iallocator.h"
#include "orx/interface_list.h"
#include "orx/iobject_factory.h"
#include "orx/service_lookup.h"
#include "orx/iservice_locator.h"
#include "orx/module_object_count.h"
#include "orx/object_root.h"

namespace orx {

class LocatorObjectFactory;
class SimpleObjectFactory;
template <class BasePolicy>
class InitializingObjectFactory;

namespace detail {

// Prefix of the record traced when making an object throws.
inline constexpr const char* kConstructionExceptionPrefix =
    "Exception during object construction: ";

// The record of a failed initialisation step: "Failed to construct object; result = " and the
// code in lower-case hexadecimal, at level 300 through the locator's tracer when it has one.
void TraceConstructionFailure(IServiceLocator* locator, result_t result) noexcept;

// Traces and maps the exception that a creation threw (call only from a handler). No object was
// made, so a thrown success code, which the mapping lets pass, becomes eUnexpected.
inline result_t TraceConstructionException(IServiceLocator* locator) noexcept
{
    return CreationFailure(TraceExceptionWithLocator(locator, kConstructionExceptionPrefix));
}

// The last step of every creation: the caller's interface, then the creation reference goes
// (so an interface the object lacks destroys it again).
template <class Created>
result_t HandOut(Created* object, iid_t iid, void** out) noexcept
{
    const result_t result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

}  // namespace detail

// T made into a counted object: counted in ModuleObjectCount from before T is constructed until
// after T is destroyed, its reference count after all of T.
// The count's Release() hides any other Release that T declares (a source's Release of what it
// handed out); T is used through its interfaces, where both stay visible.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
template <class T, class CreationPolicy>
class Object final : private detail::ObjectModuleAutoLock, public T {
    static_assert(!std::is_destructible_v<T>,
                  "a reference-counted class must have a non-public destructor");

public:
    std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }

    std::uint32_t Release() override
    {
        const std::uint32_t count = refs_.fetch_sub(1) - 1;
        if (count == 0)
            CreationPolicy::Destroy(this);
        return count;
    }

    result_t QueryInterface(iid_t iid, void** out) override
    {
        return detail::QueryListedInterface<typename T::Interfaces>(this, iid, out,
                                                                    detail::OnMiss::kClearOut);
    }

private:
    friend CreationPolicy;
    template <class>
    friend class InitializingObjectFactory;

    template <class... Args>
    explicit Object(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }
    ~Object() = default;

    result_t RunInitialization() { return T::Initialize(); }

    std::atomic<std::uint32_t> refs_{1};
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Memory from the allocator that the creating locator supplies; freed through the allocator
// that the object holds (T's strategy must hold one).
class LocatorObjectFactory {
public:
    // Makes the object with its one creation reference in *created. A locator without an
    // allocator gives its own result, untraced; anything thrown is traced and mapped.
    template <class T>
    static result_t Create(IServiceLocator* locator,
                           Object<T, LocatorObjectFactory>** created) noexcept
    {
        if (!locator)
            return eInvalidArg;
        void* service = nullptr;
        const result_t found = LookUpService(locator, IAllocator::service_id, &service);
        if (Failed(found))
            return found;
        IAllocator* allocator = static_cast<IAllocator*>(service);
        result_t result = sOk;
        try {
            *created = ConstructIn<T>(allocator, locator);
        } catch (...) {
            result = detail::TraceConstructionException(locator);
        }
        allocator->Release();
        return result;
    }

    // Makes the object, constructed with the locator followed by `args`, with its one creation
    // reference. Throws what taking the allocator (GetInterfaceException), allocating
    // (std::bad_alloc) or constructing throws, untraced; nothing is left behind then.
    template <class T, class... Args>
    static Object<T, LocatorObjectFactory>* New(IServiceLocator* locator, Args&&... args)
    {
        IAllocator* allocator = GetInterface<IAllocator>(locator);
        try {
            Object<T, LocatorObjectFactory>* made =
                ConstructIn<T>(allocator, locator, std::forward<Args>(args)...);
            allocator->Release();
            return made;
        } catch (...) {
            allocator->Release();
            throw;
        }
    }

    template <class T>
    static result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept
    {
        Object<T, LocatorObjectFactory>* object = nullptr;
        const result_t result = Create<T>(locator, &object);
        return Failed(result) ? result : detail::HandOut(object, iid, out);
    }

private:
    template <class, class>
    friend class Object;

    // T in a block of `allocator`; a construction that throws gives the block back.
    template <class T, class... Args>
    static Object<T, LocatorObjectFactory>* ConstructIn(IAllocator* allocator,
                                                        IServiceLocator* locator, Args&&... args)
    {
        using Made = Object<T, LocatorObjectFactory>;
        static_assert(alignof(Made) <= alignof(std::max_align_t),
                      "allocator blocks are only malloc-aligned");
        void* block = allocator->Alloc(static_cast<std::uint32_t>(sizeof(Made)));
        if (!block)
            throw std::bad_alloc();
        try {
            return new (block) Made(locator, std::forward<Args>(args)...);
        } catch (...) {
            allocator->Free(block);
            throw;
        }
    }

    // The allocator is kept alive across the destruction, so it frees exactly its own block.
    template <class T>
    static void Destroy(Object<T, LocatorObjectFactory>* object)
    {
        IAllocator* allocator = object->GetAllocator();
        allocator->AddRef();
        void* block = object;
        object->~Object();
        allocator->Free(block);
        allocator->Release();
    }
};

// Memory from operator new; the locator (which may be null) goes to T's constructor.
class SimpleObjectFactory {
public:
    template <class T, class... Args>
    static Object<T, SimpleObjectFactory>* New(Args&&... args)
    {
        return new Object<T, SimpleObjectFactory>(std::forward<Args>(args)...);
    }

    template <class T>
    static result_t Create(IServiceLocator* locator,
                           Object<T, SimpleObjectFactory>** created) noexcept
    {
        try {
            *created = New<T>(locator);
            return sOk;
        } catch (...) {
            return detail::TraceConstructionException(locator);
        }
    }

    template <class T>
    static result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept
    {
        Object<T, SimpleObjectFactory>* object = nullptr;
        const result_t result = Create<T>(locator, &object);
        return Failed(result) ? result : detail::HandOut(object, iid, out);
    }

private:
    template <class, class>
    friend class Object;

    template <class T>
    static void Destroy(Object<T, SimpleObjectFactory>* object)
    {
        delete object;
    }
};

// The base policy's creation followed by T's initialisation step, `result_t Initialize()`
// (it may be protected). A negative result is traced and destroys the object again; an
// exception of the step destroys it too and is mapped.
template <class BasePolicy>
class InitializingObjectFactory {
public:
    template <class T>
    static result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out)
    {
        Object<T, BasePolicy>* object = nullptr;
        result_t result = BasePolicy::template Create<T>(locator, &object);
        if (Failed(result))
            return result;
        try {
            result = object->RunInitialization();
        } catch (...) {
            object->Release();
            return CreationFailure(ManageCurrentException());
        }
        if (Failed(result)) {
            detail::TraceConstructionFailure(locator, result);
            object->Release();
            return result;
        }
        return detail::HandOut(object, iid, out);
    }
};

}  // namespace orx
