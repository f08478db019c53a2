// What both kinds of remote-call server share: the core that accepts connections and keeps
// their channels, and its handle, through which a closing channel reaches the core while it
// lives. The core's strong count lives in the handle, so a channel that closes while the core
// is in its last Release finds it gone instead of freed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ichannel_closure_observer.h"
#include "iorpc_server.h"
#include "irequest_processor_limits.h"
#include "istream_listener.h"
#include "orx/interface_list.h"
#include "orx/module_object_count.h"
#include "orx/ithread_pool2.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "request_processor.h"

namespace orx {

class IRemoteChannel;
class IRunnable;
class ITransportProvider;
class ORPCServerCore;

// What a server hands to the core's configuration.
struct ServerCoreConfiguration {
    ITransportProvider* provider;
    std::uint32_t maximumThreads;
    std::uint32_t maximumQueueLength;
    bool limitPerServer;
    std::uint32_t callTimeout;
    bool useCallFlow;
};

// Answered for id 0 only; every accepted channel holds it as its closure observer.
class ORPCServerHandle : public IChannelClosureObserver, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<IChannelClosureObserver>;
    using CreationPolicy = LocatorObjectFactory;

    // eNotInitialized before the core is linked, eInvalidState once it has gone; else the
    // core's handling of the closed channel.
    result_t OnChannelClosed(IRemoteChannel* channel) override;

protected:
    explicit ORPCServerHandle(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~ORPCServerHandle() = default;

private:
    friend class ORPCServerCore;

    // An increment only while the count is not 0: the new count, 0 once the core has gone.
    std::uint32_t LockCore();

    ORPCServerCore* core_ = nullptr;
    std::atomic<std::uint32_t> core_refs_{1};
};

class ORPCServerCore final : private detail::ObjectModuleAutoLock,
                             public IAcceptReceiver,
                             public IRequestProcessorLimits,
                             private ObjectRootEx<AllocatorLocatorStrategy> {
public:
    // The core's own processor queues this many tasks.
    static constexpr std::uint32_t kOwnQueueLength = 10000;

    // A core of the locator's services linked with its handle: one reference in *out. A failure
    // is traced as a construction exception and its code returned.
    static result_t Create(IServiceLocator* locator, ORPCServerCore** out) noexcept;

    // Counted in the handle: 0 once the core has gone.
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // 0 and IAcceptReceiver: the core; IRequestProcessorLimits: its limits facet.
    result_t QueryInterface(iid_t iid, void** out) override;

    // The core's processor, the provider, the limits and the accepted connections' settings;
    // with limitPerServer the pool that every accepted connection runs its requests on.
    // eInvalidArg for no threads or no provider; the processor's or the pool's failure.
    result_t Configure(const ServerCoreConfiguration& configuration);

    // On the provider's polling thread: the pending connection as a channel of the server;
    // eInvalidState (the connection dropped) while the core does not accept.
    result_t OnAccept(TransportAddress* address, IStreamListener* listener,
                      ITransportProvider* owner) override;
    // eInvalidArg for null; eNotSupported without a per-server pool.
    result_t GetLimits(ProcessorLimits* out) override;
    result_t SetLimits(const ProcessorLimits* limits) override;

    // Replaces the callback (null: none).
    void SetCallback(IORPCServerCallback* callback);
    // Connections are accepted from now on.
    void StartAccepting();
    // Waits for an accept in progress; no connection is accepted and no callback hears of one
    // afterwards.
    void StopAccepting();
    // Every channel closed and reported to the callback; the list is empty afterwards.
    void CloseAllChannels();
    // Waits for the work of closed channels, those still on their way to the processor
    // included, then drops the callback.
    void StopProcessing();
    // The totals of closed channels and the counters of the open ones; counter 0 the age.
    // 0, or the last failure of a channel to report.
    result_t GetStatistics(ConnectionStatistics* out);
    // A channel of the list has closed: its counters join the totals and the callback hears of
    // it on the core's processor, or on a thread of the thread manager where that processor
    // would run it on the reporting thread or refuses it: never on the reporting thread (the
    // polling thread, which the channel's close may keep waiting for its running requests).
    // eNotFound for a channel not in the list.
    result_t HandleChannelClosed(IRemoteChannel* channel);

private:
    friend class ClosureElsewhereTask;

    ORPCServerCore(IServiceLocator* locator, ORPCServerHandle* handle);
    // Closes every channel, waits for the closures elsewhere, stops the processor and shuts the
    // per-server pool down.
    ~ORPCServerCore();

    // Adds the closed channel's counters to the totals and hands its closure (in `task`) to the
    // processor or elsewhere, keeping it counted in closures_in_hand_ until then; the failure
    // when nothing took it.
    result_t HandClosure(objptr_t<IRemoteChannel> closed, objptr_t<IORPCServerCallback> callback,
                         objptr_t<IRunnable>& task);
    // A closure on a thread of the thread manager (counted in closures_elsewhere_ until it has
    // run): the manager's result.
    result_t RunClosureElsewhere(IRunnable* closure);
    // The closure run elsewhere on this thread has ended.
    void ClosureElsewhereEnded();
    // Under the mutex: no closure is on its way to the processor, and none runs elsewhere but
    // the caller's own.
    bool ClosuresSettledLocked() const;

    // The handle's strong count is the core's; cleared in the last Release.
    ORPCServerHandle* counted_by_;
    objptr_t<ORPCServerHandle> handle_;
    objptr_t<ITransportProvider> provider_;
    std::unique_ptr<RequestProcessor> processor_;
    objptr_t<IThreadPool2> pool_;
    std::uint32_t call_timeout_ = 0;
    bool use_call_flow_ = false;

    // Held for a whole accept, so that a stop waits for the one in progress.
    std::recursive_mutex accept_mutex_;
    bool accepting_ = false;
    // Guards the channels, the callback, the limits and the totals.
    std::recursive_mutex mutex_;
    vector_t<objptr_t<IRemoteChannel>> channels_;
    objptr_t<IORPCServerCallback> callback_;
    // Closed channels taken out of the list whose callback work is not with the processor yet;
    // closures_handed_ tells of the last one.
    int closures_in_hand_ = 0;
    // Closures running on threads of the thread manager; closures_handed_ tells of their end too.
    int closures_elsewhere_ = 0;
    std::condition_variable_any closures_handed_;
    ProcessorLimits limits_{1, 0};
    const std::uint64_t creation_time_;
    std::uint64_t totals_[ConnectionStatistics::kCounterCount] = {};
};

}  // namespace orx
