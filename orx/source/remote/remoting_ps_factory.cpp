/*
 * Fills the factory table at creation from the list of remotable interfaces, one creator per
 * interface id.
 */
#include "remoting_ps_factory.h"

#include "remotable_interfaces.h"

namespace orx {

result_t RemotingPSFactory::Initialize()
{
    result_t result = FactoryTable::Initialize();
    for (const RemotableInterface& remotable : kRemotableInterfaces) {
        // Tested before each insertion, so a failed base initialisation adds nothing and the first
        // failing insertion's code is returned.
        if (Failed(result))
            break;
        result = AddCreator(remotable.interfaceId, remotable.makeFactory);
    }
    return result;
}

}  // namespace orx
