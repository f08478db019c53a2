// The interface list that an object's QueryInterface answers. An entry is an interface type,
// answered under its own interface_id, or an InterfaceAlias that answers a further id with an
// interface the object already implements. The first entry is the primary interface: id 0
// answers it.
#pragma once

#include <type_traits>

#include "orx/iobject.h"

namespace orx {

template <iid_t Id, class Interface>
struct InterfaceAlias {
    static_assert(std::is_base_of_v<IObject, Interface>, "an alias must name an interface");
};

namespace detail {

template <class Entry>
struct InterfaceEntryTraits {
    static_assert(std::is_base_of_v<IObject, Entry>, "interface list entries must be interfaces");
    using Interface = Entry;
    static constexpr iid_t id = Entry::interface_id;
};

template <iid_t Id, class I>
struct InterfaceEntryTraits<InterfaceAlias<Id, I>> {
    using Interface = I;
    static constexpr iid_t id = Id;
};

}  // namespace detail

template <class Primary, class... Others>
struct InterfaceList {
    using PrimaryInterface = typename detail::InterfaceEntryTraits<Primary>::Interface;

    // The sub-object of `object` that answers `iid`, or null. No reference is added.
    template <class Object>
    static void* Find(Object* object, iid_t iid)
    {
        if (iid == IObject::interface_id)
            return static_cast<PrimaryInterface*>(object);
        void* found = nullptr;
        (Match<Primary>(object, iid, found) || ... || Match<Others>(object, iid, found));
        return found;
    }

private:
    template <class Entry, class Object>
    static bool Match(Object* object, iid_t iid, void*& found)
    {
        using Traits = detail::InterfaceEntryTraits<Entry>;
        if (iid != Traits::id)
            return false;
        found = static_cast<typename Traits::Interface*>(object);
        return true;
    }
};

}  // namespace orx

namespace orx::detail {

enum class OnMiss { kClearOut, kKeepOut };

// QueryInterface over the interface list of `object`: the interface with one reference added
// through `object`'s own AddRef, or eNoInterface (clearing *out or leaving it as `on_miss` says).
template <class List, class Object>
result_t QueryListedInterface(Object* object, iid_t iid, void** out, OnMiss on_miss)
{
    if (!out)
        return eInvalidArg;
    void* found = List::Find(object, iid);
    if (!found) {
        if (on_miss == OnMiss::kClearOut)
            *out = nullptr;
        return eNoInterface;
    }
    object->AddRef();
    *out = found;
    return sOk;
}

}  // namespace orx::detail
