#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/vector.h"

namespace orx {

class IServiceLocator;

// A registry of factory objects by 32-bit id (interface ids for the proxy/stub registry, class
// ids for the factory tables).
class IPSFactoryRegistry : public IObject {
public:
    static constexpr iid_t interface_id = 0x75D05098;
    static constexpr iid_t service_id = interface_id;

    // Keeps one reference on `factory`; an id registered already keeps its first factory.
    virtual result_t RegisterFactory(std::uint32_t id, IObject* factory) = 0;
    virtual result_t UnregisterFactory(std::uint32_t id) = 0;
    // A counted reference; eNotFound for an unknown id.
    virtual result_t GetFactory(std::uint32_t id, IObject** out) = 0;

protected:
    ~IPSFactoryRegistry() = default;
};

// The root locator's proxy/stub registry: the registry operations and its start-up step.
class IRootPSFactoryRegistry : public IPSFactoryRegistry {
public:
    virtual result_t Init(IServiceLocator* locator) = 0;

protected:
    ~IRootPSFactoryRegistry() = default;
};

// A factory table: the registry operations and the list of its ids.
class IFactoryTable : public IPSFactoryRegistry {
public:
    // The ids in ascending order (a registry with linked registries appends theirs).
    virtual result_t GetFactoryIds(vector_t<std::uint32_t>* out) = 0;

protected:
    ~IFactoryTable() = default;
};

// The links of a factory registry: other tables asked, in link order, after its own.
class IFactoryRegistryLinks : public IObject {
public:
    static constexpr iid_t interface_id = 0x3E301F74;

    // eFound when `registry` is linked already.
    virtual result_t Register(IFactoryTable* registry) = 0;
    // eNotFound when `registry` is not linked.
    virtual result_t Unregister(IFactoryTable* registry) = 0;

protected:
    ~IFactoryRegistryLinks() = default;
};

}  // namespace orx
