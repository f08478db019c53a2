// Class factories: the per-request factory object of a class, the factory-making step of a
// class switch, and static factories.
#pragma once

#include "orx/exception_mapping.h"
#include "orx/interface_list.h"
#include "orx/iobject_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

// The class factory of T: holds nothing but its interface table (and, as an orx::Object, its
// count). CreateInstance follows T::CreationPolicy and lets no exception out.
template <class T>
class GenericObjectFactory : public IObjectFactory, public ObjectRootEx<NoServiceStrategy> {
public:
    using Interfaces = InterfaceList<IObjectFactory>;

    result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) override
    {
        return CallGuarded([&] {
            return T::CreationPolicy::template CreateInstance<T>(locator, iid, out);
        });
    }

protected:
    GenericObjectFactory() = default;
    ~GenericObjectFactory() = default;
};

// The factory-making step of a class switch: a new factory object for every request, handed out
// as its interface `iid` (switches pass 0x80077A33). A failure to make it is traced through the
// locator (when there is one) and *out stays as it was.
template <class T>
result_t CreateGenericObjectFactory(IServiceLocator* locator, iid_t iid, void** out) noexcept
{
    Object<GenericObjectFactory<T>, SimpleObjectFactory>* factory = nullptr;
    try {
        factory = SimpleObjectFactory::New<GenericObjectFactory<T>>();
    } catch (...) {
        return detail::TraceConstructionException(locator);
    }
    return detail::HandOut(factory, iid, out);
}

// A class switch of one class: the factory of T for `own_class_id`, else null and
// eNotImplemented so that the next switch is asked.
template <class T>
result_t GetObjectFactoryForClass(clsid_t own_class_id, IServiceLocator* locator,
                                  clsid_t class_id, IObjectFactory** out) noexcept
{
    if (!out)
        return eInvalidArg;
    if (class_id != own_class_id) {
        *out = nullptr;
        return eNotImplemented;
    }
    void* factory = nullptr;
    const result_t result =
        CreateGenericObjectFactory<T>(locator, IObjectFactory::interface_id, &factory);
    if (Succeeded(result))
        *out = static_cast<IObjectFactory*>(factory);
    return result;
}

// An object in static storage: not counted, never destroyed by Release (AddRef and Release
// return 0), destroyed at process exit.
template <class T>
class AutoObject final : public T {
public:
    AutoObject() = default;
    AutoObject(const AutoObject&) = delete;
    AutoObject& operator=(const AutoObject&) = delete;
    ~AutoObject() = default;

    std::uint32_t AddRef() override { return 0; }
    std::uint32_t Release() override { return 0; }

    result_t QueryInterface(iid_t iid, void** out) override
    {
        return detail::QueryListedInterface<typename T::Interfaces>(this, iid, out,
                                                                    detail::OnMiss::kClearOut);
    }
};

// The static factory of T, constructed on the first request (concurrent first requests wait
// for that one construction) and handed out as it is, without QueryInterface.
template <class T>
IObjectFactory* StaticObjectFactory()
{
    static AutoObject<GenericObjectFactory<T>> factory;
    return &factory;
}

}  // namespace orx
