// Objects that hold their reference count themselves and are deleted through their virtual
// destructor. Their QueryInterface leaves *out as it was for an id they do not implement.
//
//     class Foo : public detail::ObjectBaseImpl<IFoo, IBar> {
//     public:
//         explicit Foo(IServiceLocator* locator);
//     protected:
//         ~Foo() override;
//     };
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <type_traits>

#include "orx/exception_mapping.h"
#include "orx/interface_list.h"
#include "orx/iservice_locator.h"
#include "orx/module_object_count.h"

namespace orx {

class SimpleObjectBase {
public:
    SimpleObjectBase(const SimpleObjectBase&) = delete;
    SimpleObjectBase& operator=(const SimpleObjectBase&) = delete;

protected:
    // Counted from the constructor to the destructor; the count starts at 0 and the creator
    // takes the first reference.
    SimpleObjectBase() { IncrementModuleObjectCount(); }
    virtual ~SimpleObjectBase() { DecrementModuleObjectCount(); }

    std::uint32_t AddReference() { return refs_.fetch_add(1) + 1; }

    std::uint32_t ReleaseReference()
    {
        const std::uint32_t count = refs_.fetch_sub(1) - 1;
        if (count == 0)
            delete this;
        return count;
    }

private:
    std::atomic<std::uint32_t> refs_{0};
};

// Creation of SimpleObjectBase classes: operator new with the locator, then AddRef,
// QueryInterface and Release. A std::exception is traced with "Can't create object".
class SimpleObjectBaseFactory {
public:
    template <class T>
    static result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out)
    {
        static_assert(!std::is_destructible_v<T>,
                      "a reference-counted class must have a non-public destructor");
        try {
            T* object = new T(locator);
            object->AddRef();
            const result_t result = object->QueryInterface(iid, out);
            object->Release();
            return Failed(result) ? result : sOk;
        } catch (const std::exception&) {
            return CreationFailure(TraceExceptionWithLocator(locator, "Can't create object"));
        }
    }
};

namespace detail {

template <class Entry>
struct ObjectBaseOf {
    using type = Entry;
};

// An alias adds no base: the class already derives from the interface it names.
template <iid_t Id, class I>
struct ObjectBaseOf<InterfaceAlias<Id, I>> {
    struct type {};
};

template <class... Entries>
class ObjectBaseImpl : public SimpleObjectBase, public ObjectBaseOf<Entries>::type... {
public:
    using Interfaces = InterfaceList<Entries...>;
    using CreationPolicy = SimpleObjectBaseFactory;

    std::uint32_t AddRef() final { return AddReference(); }
    std::uint32_t Release() final { return ReleaseReference(); }

    result_t QueryInterface(iid_t iid, void** out) final
    {
        return QueryListedInterface<Interfaces>(this, iid, out, OnMiss::kKeepOut);
    }

protected:
    ObjectBaseImpl() = default;
    ~ObjectBaseImpl() override = default;
};

}  // namespace detail
}  // namespace orx
