#include "remoting_ps_factory.h"

namespace orx {

RemotingPSFactory::RemotingPSFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

RemotingPSFactory::~RemotingPSFactory() = default;

}  // namespace orx
