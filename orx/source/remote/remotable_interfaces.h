// The interfaces whose calls this library carries across a connection, in the order in which the
// proxy/stub factory registers them, each with the maker of its proxy/stub factory.
#pragma once

#include <cstddef>

#include "orx/iobject.h"
#include "orx/iservice_locator.h"

namespace orx {

struct RemotableInterface {
    iid_t interfaceId;
    // Makes the interface's IPSFactory with the locator's services; *out gets one reference.
    result_t (*makeFactory)(IServiceLocator* locator, IObject** out);
};

inline constexpr std::size_t kRemotableInterfaceCount = 10;
extern const RemotableInterface kRemotableInterfaces[kRemotableInterfaceCount];

}  // namespace orx
