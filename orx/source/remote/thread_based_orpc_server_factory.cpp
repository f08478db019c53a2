/*
 * Hands out remote-call servers built from the caller's settings plus a copy of the processor
 * limits, read under a mutex at creation, so a later SetSettings reaches only servers created
 * after it.
 */
#include "thread_based_orpc_server_factory.h"

#include "orpc_server.h"

namespace orx {

ThreadBasedORPCServerFactorySettings ThreadBasedORPCServerFactory::CurrentSettings()
{
    std::lock_guard<std::mutex> lock(settings_mutex_);
    return settings_;
}

result_t ThreadBasedORPCServerFactory::CreateLoopServer(const SettingsRef* settings,
                                                        IORPCLoopServer** out)
{
    return ORPCLoopServer::Create(GetServiceLocator(), settings, CurrentSettings(), out);
}

result_t ThreadBasedORPCServerFactory::CreateServer(const SettingsRef* settings, IORPCServer** out)
{
    return ORPCServer::Create(GetServiceLocator(), settings, CurrentSettings(), out);
}

result_t ThreadBasedORPCServerFactory::SetSettings(
    const ThreadBasedORPCServerFactorySettings* settings)
{
    // Null leaves the limits as they are and still returns sOk.
    if (settings) {
        std::lock_guard<std::mutex> lock(settings_mutex_);
        settings_ = *settings;
    }
    return sOk;
}

}  // namespace orx
