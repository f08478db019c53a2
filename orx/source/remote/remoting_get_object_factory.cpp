/*
 * Binds the shared factory lookup to RemotingPSFactory, passing that class's own id beside the
 * requested one; the lookup's result code is returned unchanged.
 */
#include "remoting_get_object_factory.h"

#include "orx/generic_object_factory.h"
#include "remoting_ps_factory.h"

namespace orx {

result_t RemotingGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                  IObjectFactory** out) noexcept
{
    return GetObjectFactoryForClass<RemotingPSFactory>(RemotingPSFactory::class_id, locator,
                                                       class_id, out);
}

}  // namespace orx
