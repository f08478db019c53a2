// The locator that the root locator hands to the objects it creates itself. It forwards every
// lookup to the root while the root lives and holds no reference on it, so that the root's own
// services do not keep the root alive: the root's last external Release shuts it down. Once the
// root is gone every lookup answers eInvalidState.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/interface_list.h"
#include "orx/iservice_locator.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class RootLocatorLink : public IServiceLocator, public ObjectRootEx<NoServiceStrategy> {
public:
    using Interfaces = InterfaceList<IServiceLocator>;
    using CreationPolicy = SimpleObjectFactory;

    result_t GetInterface(iid_t service_id, clsid_t class_id, void** out) override;

    // Called by the root before it is destroyed: returns once no forwarded lookup is in flight.
    void Detach() noexcept;

protected:
    explicit RootLocatorLink(IServiceLocator* root) : root_(root) {}
    ~RootLocatorLink() = default;

private:
    std::atomic<IServiceLocator*> root_;
    std::atomic<std::int32_t> in_flight_{0};
};

}  // namespace orx
