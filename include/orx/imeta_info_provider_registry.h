// The list of providers that a metainfo registry consults after its own table.
#pragma once

#include "orx/iobject.h"

namespace orx {

class IMetaInfoProvider;

class IMetaInfoProviderRegistry : public IObject {
public:
    static constexpr iid_t interface_id = 0x9F0EFFD8;

    // Holds one reference on the provider; eFound when it is already listed.
    virtual result_t Register(IMetaInfoProvider* provider) = 0;
    // eNotFound when it is not listed.
    virtual result_t Unregister(IMetaInfoProvider* provider) = 0;

protected:
    ~IMetaInfoProviderRegistry() = default;
};

}  // namespace orx
