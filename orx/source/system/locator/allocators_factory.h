// The built-in service "ORX Allocators Factory": allocator objects over the C heap.
#pragma once

#include "orx/iallocators_factory.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

// Make relies on the inherited GetServiceLocator to trace a construction that failed.
class AllocatorsFactory : public IAllocatorsFactory, public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    // The root locator's built-in row repeats this number, so the two must change together.
    static constexpr clsid_t class_id = 0x50346620;
    using Interfaces = InterfaceList<IAllocatorsFactory>;
    using CreationPolicy = LocatorObjectFactory;

    result_t CreateAllocator(IAllocator** out) override;
    result_t CreateAllocatorWithFlags(std::uint32_t flags, IAllocator** out) override;

protected:
    explicit AllocatorsFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~AllocatorsFactory() = default;

private:
    // Defined in the .cpp beside its callers; a use from another source file would not link.
    template <class Allocator>
    result_t Make(IAllocator** out) noexcept;
};

}  // namespace orx
