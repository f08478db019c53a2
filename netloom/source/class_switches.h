// The class switches of the module, in the order in which orxGetObjectFactory asks them. Each
// gives the class factory of the classes it serves, or clears the out pointer and answers
// eNotImplemented so that the next one is asked.
#pragma once

#include <cstddef>

#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"
#include "orx/module_entry.h"

namespace netloom {

// URL normaliser 0x2BCEB3A9.
orx::result_t GetUrlNormalizerObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                            orx::IObjectFactory** out);
// Forward and reverse DNS resolvers 0xF092C894, 0xE8E3BD9C.
orx::result_t GetDnsResolverObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                          orx::IObjectFactory** out);
// HTTP client factories 0x5284BBC5, 0x69DCD555.
orx::result_t GetHttpClientObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                         orx::IObjectFactory** out);
// DNS cache 0x89A14D89 and DNS resolver factory 0x6C3802C3.
orx::result_t GetDnsCacheObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                       orx::IObjectFactory** out);
// Secure logic factory 0xD7EB7D14.
orx::result_t GetSecureTransportObjectFactory(orx::IServiceLocator* locator,
                                              orx::clsid_t class_id, orx::IObjectFactory** out);
// Proxy detector 0xB4CB1E28 and proxy settings provider 0x38255634.
orx::result_t GetProxyObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                    orx::IObjectFactory** out);
// The two services that are not implemented, 0xE9117943 and 0x618FA0F7.
orx::result_t GetNotImplementedServiceObjectFactory(orx::IServiceLocator* locator,
                                                    orx::clsid_t class_id,
                                                    orx::IObjectFactory** out);
orx::result_t GetNotImplementedService2ObjectFactory(orx::IServiceLocator* locator,
                                                     orx::clsid_t class_id,
                                                     orx::IObjectFactory** out);

inline constexpr orx::ClassSwitch kClassSwitches[] = {
    &GetUrlNormalizerObjectFactory,   &GetDnsResolverObjectFactory,
    &GetHttpClientObjectFactory,      &GetDnsCacheObjectFactory,
    &GetSecureTransportObjectFactory, &GetProxyObjectFactory,
    &GetNotImplementedServiceObjectFactory, &GetNotImplementedService2ObjectFactory,
};

}  // namespace netloom
