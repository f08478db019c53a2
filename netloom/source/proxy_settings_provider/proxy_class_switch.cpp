// The class switch of the proxy component, sixth in the module's chain: the proxy detector and
// the proxy settings provider.
#include "netloom/source/class_switches.h"
#include "orx/generic_object_factory.h"
#include "proxy_detector.h"
#include "proxy_settings_provider.h"

namespace netloom {

orx::result_t GetProxyObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                    orx::IObjectFactory** out)
{
    if (class_id == kProxyDetectorClassId)
        return orx::GetObjectFactoryForClass<ProxyDetector>(kProxyDetectorClassId, locator,
                                                            class_id, out);
    return orx::GetObjectFactoryForClass<ProxySettingsProvider>(kProxySettingsProviderClassId,
                                                                locator, class_id, out);
}

}  // namespace netloom
