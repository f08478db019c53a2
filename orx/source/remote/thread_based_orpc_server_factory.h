// The factory of remote-call servers (class 0x6549A8A5): servers made from server settings with
// the factory's processor limits as they stand at creation.
#pragma once

#include <mutex>

#include "iorpc_server.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/remoting_records.h"

namespace orx {

class ThreadBasedORPCServerFactory : public IORPCServerFactory,
                                     public IORPCServerFactorySettings,
                                     public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x6549A8A5;

    using Interfaces = InterfaceList<IORPCServerFactory, IORPCServerFactorySettings>;
    using CreationPolicy = LocatorObjectFactory;

    result_t CreateLoopServer(const SettingsRef* settings, IORPCLoopServer** out) override;
    result_t CreateServer(const SettingsRef* settings, IORPCServer** out) override;
    result_t SetSettings(const ThreadBasedORPCServerFactorySettings* settings) override;

protected:
    // A locator without an allocator throws GetInterfaceException.
    explicit ThreadBasedORPCServerFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~ThreadBasedORPCServerFactory() = default;

private:
    ThreadBasedORPCServerFactorySettings CurrentSettings();

    std::mutex settings_mutex_;
    // 8 threads, 10000 queued requests, no per-server pool.
    ThreadBasedORPCServerFactorySettings settings_;
};

}  // namespace orx
