// The classes of the DNS component, as other modules ask the module for them.
#pragma once

#include "orx/iobject.h"

namespace netloom {

constexpr orx::clsid_t kDnsForwardResolverClassId = 0xF092C894;
constexpr orx::clsid_t kDnsReverseResolverClassId = 0xE8E3BD9C;
constexpr orx::clsid_t kDnsCacheClassId = 0x89A14D89;
constexpr orx::clsid_t kDnsResolverFactoryClassId = 0x6C3802C3;

}  // namespace netloom
