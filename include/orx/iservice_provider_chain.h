#pragma once

#include "orx/iservice_locator.h"

namespace orx {

// The root locator's list of child locators, asked in turn for every id it cannot answer itself.
// The root locator asks them with none of its locks held, so a provider may call back into it.
class IServiceProviderChain : public IObject {
public:
    static constexpr iid_t interface_id = 0xD7AFC705;
    static constexpr iid_t service_id = interface_id;

    // Appends `provider` (one reference kept); eAlreadyDone when it is listed already.
    virtual result_t AddServiceProvider(IServiceLocator* provider) = 0;
    // Drops `provider` from the list; eNotFound when it is not listed.
    virtual result_t RemoveServiceProvider(IServiceLocator* provider) = 0;

protected:
    ~IServiceProviderChain() = default;
};

}  // namespace orx
