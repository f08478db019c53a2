#include "zafsdk/source/proxy_provider.h"

namespace zafsdk {

IProxyProvider* ProxyProvider::Create(Engine& engine)
{
    return orx::SimpleObjectFactory::New<ProxyProvider>(engine);
}

}  // namespace zafsdk
