/*
 * Binds the shared factory lookup to the metainfo provider, whose id comes from its template
 * argument; the lookup's code and output reach the caller unchanged.
 */
#include "remoting_meta_info_get_object_factory.h"

#include "orx/generic_object_factory.h"
#include "remoting_meta_info_provider.h"

namespace orx {

result_t RemotingMetaInfoGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                          IObjectFactory** out) noexcept
{
    return GetObjectFactoryForClass<RemotingMetaInfoProvider>(RemotingMetaInfoProvider::class_id,
                                                               locator, class_id, out);
}

}  // namespace orx
