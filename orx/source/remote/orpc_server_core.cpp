/*
 * Turns pending connections into channels, lists the open ones and reports their opening and
 * closing to the server's callback. A channel reports its own end through a handle that also holds
 * the core's reference count, so a late report finds out that the core is gone. The closure is
 * counted, adds its counters to the totals and runs on the core's processor, on a thread-manager
 * thread or, as a last resort, on the reporting thread. accept_mutex_ spans a whole accept; mutex_
 * guards the shared state, is taken second, and is free during callbacks.
 */
#include "orpc_server_core.h"

#include <algorithm>
#include <new>
#include <utility>

#include "call_statistics.h"
#include "iremote_channel.h"
#include "itransport_provider.h"
#include "orx/irunnable.h"
#include "orx/ishutdown.h"
#include "orx/ithread_manager.h"
#include "orx/query_interface_cast.h"
#include "orx/reference_count.h"
#include "orx/service_lookup.h"
#include "pooled_request_processor.h"
#include "transport_connection.h"

namespace orx {

namespace {

// The callback's part of a closed channel, run on the core's processor.
class ChannelClosedTask : public IRunnable, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<IRunnable>;
    using CreationPolicy = LocatorObjectFactory;

    // Closes the channel (if held), then tells the callback (if held); once.
    result_t Run(std::int32_t) override
    {
        // Moving both members out makes a second Run do nothing, and the references end with this
        // run instead of with the last holder of the task.
        objptr_t<IRemoteChannel> channel = std::move(channel_);
        objptr_t<IORPCServerCallback> callback = std::move(callback_);
        if (channel) {
            channel->Close();
            if (callback)
                callback->OnChannelClosed(channel.get());
        }
        return sOk;
    }

protected:
    ChannelClosedTask(IServiceLocator* locator, objptr_t<IRemoteChannel> channel,
                      objptr_t<IORPCServerCallback> callback)
        : ObjectRootEx(locator), channel_(std::move(channel)), callback_(std::move(callback))
    {
    }
    ~ChannelClosedTask() = default;

private:
    objptr_t<IRemoteChannel> channel_;
    objptr_t<IORPCServerCallback> callback_;
};

// The core whose closure runs elsewhere on this thread (null: none).
thread_local ORPCServerCore* closure_core_here = nullptr;

}  // namespace

// A closure on a thread of the thread manager. The core waits for it in its stop and in its
// destruction, except on this very thread (a callback that stops or lets go of the server);
// a destruction here counts it out itself, and the task then leaves the core alone.
class ClosureElsewhereTask : public IRunnable, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<IRunnable>;
    using CreationPolicy = LocatorObjectFactory;

    result_t Run(std::int32_t) override
    {
        ORPCServerCore* const core = std::exchange(core_, nullptr);
        objptr_t<IRunnable> closure = std::move(closure_);
        if (!core)
            return sOk;
        ORPCServerCore* const outer = std::exchange(closure_core_here, core);
        closure->Run(0);
        closure.reset();
        // The core's destructor clears this mark when the callback let go of the server inside the
        // closure. The core has then counted this closure out itself and its memory is gone, so
        // the pointer may only be compared, not followed.
        if (closure_core_here == core)
            core->ClosureElsewhereEnded();
        closure_core_here = outer;
        return sOk;
    }

protected:
    ClosureElsewhereTask(IServiceLocator* locator, ORPCServerCore* core, IRunnable* closure)
        : ObjectRootEx(locator), core_(core), closure_(closure)
    {
    }
    // A task the manager dropped without running it is counted out all the same.
    ~ClosureElsewhereTask()
    {
        if (core_)
            core_->ClosureElsewhereEnded();
    }

private:
    ORPCServerCore* core_;
    objptr_t<IRunnable> closure_;
};

std::uint32_t ORPCServerHandle::LockCore()
{
    // A count that has reached zero is not raised again, so a core being destroyed cannot be
    // revived; 0 tells the caller that no reference was taken.
    return AddReferenceUnlessZero(core_refs_).value_or(0);
}

result_t ORPCServerHandle::OnChannelClosed(IRemoteChannel* channel)
{
    if (!core_)
        return eNotInitialized;
    // The reference holds the core through the call below. Its Release may be the last one and
    // then destroys the core on this thread.
    if (LockCore() == 0)
        return eInvalidState;
    const result_t result = core_->HandleChannelClosed(channel);
    core_->Release();
    return result;
}

ORPCServerCore::ORPCServerCore(IServiceLocator* locator, ORPCServerHandle* handle)
    : ObjectRootEx(locator),
      counted_by_(handle),
      handle_(handle),
      channels_(GetAllocator()),
      creation_time_(CallStatistics::Now())
{
}

result_t ORPCServerCore::Create(IServiceLocator* locator, ORPCServerCore** out) noexcept
{
    try {
        objptr_t<ORPCServerHandle> handle;
        *handle.Ref() = LocatorObjectFactory::New<ORPCServerHandle>(locator);
        objptr_t<IAllocator> allocator;
        *allocator.Ref() = GetInterface<IAllocator>(locator);
        void* block = allocator->Alloc(static_cast<std::uint32_t>(sizeof(ORPCServerCore)));
        if (!block)
            throw std::bad_alloc();
        ORPCServerCore* core;
        try {
            core = new (block) ORPCServerCore(locator, handle.get());
        } catch (...) {
            allocator->Free(block);
            throw;
        }
        handle->core_ = core;
        *out = core;
        return sOk;
    } catch (...) {
        return detail::TraceConstructionException(locator);
    }
}

std::uint32_t ORPCServerCore::AddRef()
{
    return counted_by_->LockCore();
}

std::uint32_t ORPCServerCore::Release()
{
    const std::uint32_t count = counted_by_->core_refs_.fetch_sub(1) - 1;
    if (count == 0) {
        counted_by_ = nullptr;
        // The allocator outlives the destruction, so it frees exactly its own block.
        objptr_t<IAllocator> allocator(GetAllocator());
        this->~ORPCServerCore();
        allocator->Free(this);
    }
    return count;
}

result_t ORPCServerCore::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    if (iid == IObject::interface_id || iid == IAcceptReceiver::interface_id) {
        *out = static_cast<IAcceptReceiver*>(this);
    } else if (iid == IRequestProcessorLimits::interface_id) {
        *out = static_cast<IRequestProcessorLimits*>(this);
    } else {
        *out = nullptr;
        return eNoInterface;
    }
    AddRef();
    return sOk;
}

ORPCServerCore::~ORPCServerCore()
{
    CloseAllChannels();
    {
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        // This destructor may run inside a closure on this very thread, and waiting for that one
        // would never end. With it as the only one, the count goes from 1 to 0 here and the wait
        // below returns at once.
        if (closure_core_here == this) {
            --closures_elsewhere_;
            closure_core_here = nullptr;
        }
        closures_handed_.wait(lock, [this] { return closures_elsewhere_ == 0; });
    }
    if (processor_)
        processor_->Stop();
    objptr_t<IThreadPool2> pool = std::move(pool_);
    if (pool) {
        pool->WaitForAllTasks();
        objptr_t<IShutdown> shutdown;
        if (Succeeded(QueryInterfaceInto(pool.get(), shutdown)))
            shutdown->Shutdown();
    }
}

result_t ORPCServerCore::Configure(const ServerCoreConfiguration& configuration)
{
    if (configuration.maximumThreads == 0 || !configuration.provider)
        return eInvalidArg;
    // At most two threads are asked for, whatever the server's limit: 1 gives 0, while 2 and 8
    // both give 2. The core hands this processor closure tasks only; the configured limits go to
    // the channels and the pool.
    const result_t made =
        CreateRequestProcessor(GetServiceLocator(), nullptr,
                               configuration.maximumThreads >= 2 ? 2 : 0, kOwnQueueLength,
                               processor_);
    if (Failed(made))
        return made;
    provider_ = configuration.provider;
    // Kept even without a pool of the server's own, because OnAccept passes them on to each new
    // channel.
    limits_ = {configuration.maximumThreads, configuration.maximumQueueLength};
    call_timeout_ = configuration.callTimeout;
    use_call_flow_ = configuration.useCallFlow;
    if (!configuration.limitPerServer)
        return sOk;
    return CreateLimitedPool(GetServiceLocator(), limits_, pool_);
}

result_t ORPCServerCore::OnAccept(TransportAddress* address, IStreamListener*,
                                  ITransportProvider*)
{
    // Held for the whole accept, so once StopAccepting returns on another thread, a channel made
    // here is already in the list. Being recursive, it lets the callback below stop accepting from
    // within.
    std::lock_guard<std::recursive_mutex> accept(accept_mutex_);
    if (!accepting_)
        return eInvalidState;
    objptr_t<IStreamConnection> stream;
    const result_t accepted = provider_->Connect(address, 0, stream.Ref());
    if (Failed(accepted))
        return accepted;
    ProcessorLimits limits;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        limits = limits_;
    }
    objptr_t<IRemoteChannel> channel;
    const result_t created = CreateTransportChannel(
        GetServiceLocator(), handle_.get(), stream.get(), pool_.get(), limits.maximumThreads,
        limits.maximumQueueLength, call_timeout_, use_call_flow_, channel.Ref());
    if (Failed(created)) {
        if (channel)
            channel->Close();
        return created;
    }
    objptr_t<IORPCServerCallback> callback;
    const result_t kept = CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        channels_.push_back(channel);
        callback = callback_;
        return sOk;
    });
    // Not in the list, the channel would be missed by CloseAllChannels, so it is closed here.
    if (Failed(kept)) {
        channel->Close();
        return kept;
    }
    if (callback)
        callback->OnChannelOpened(channel.get());
    return sOk;
}

result_t ORPCServerCore::GetLimits(ProcessorLimits* out)
{
    if (!out)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!pool_)
        return eNotSupported;
    *out = limits_;
    return sOk;
}

result_t ORPCServerCore::SetLimits(const ProcessorLimits* limits)
{
    if (!limits)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!pool_)
        return eNotSupported;
    // limits_ changes only when the pool took the new values, so GetLimits and channels made later
    // keep to what is in force.
    const result_t result = SetPoolLimits(pool_.get(), *limits);
    if (Succeeded(result))
        limits_ = *limits;
    return result;
}

void ORPCServerCore::SetCallback(IORPCServerCallback* callback)
{
    // After the swap this holds the old callback and releases it once the mutex is free, so a
    // destructor that calls back into the core does so without the lock held.
    objptr_t<IORPCServerCallback> previous(callback);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        callback_.swap(previous);
    }
}

void ORPCServerCore::StartAccepting()
{
    std::lock_guard<std::recursive_mutex> accept(accept_mutex_);
    accepting_ = true;
}

void ORPCServerCore::StopAccepting()
{
    std::lock_guard<std::recursive_mutex> accept(accept_mutex_);
    accepting_ = false;
}

void ORPCServerCore::CloseAllChannels()
{
    vector_t<objptr_t<IRemoteChannel>> closing;
    objptr_t<IORPCServerCallback> callback;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Emptying the list in one step settles who reports each closure: HandleChannelClosed no
        // longer finds these channels and returns eNotFound, so the callback does not hear of them
        // twice.
        closing.swap(channels_);
        callback = callback_;
    }
    for (objptr_t<IRemoteChannel>& channel : closing) {
        channel->Close();
        if (callback)
            callback->OnChannelClosed(channel.get());
        channel.reset();
    }
}

void ORPCServerCore::StopProcessing()
{
    {
        // A closure that took its channel out of the list before the channels were closed
        // reaches the processor before the wait below, so its callback hears of it.
        std::unique_lock<std::recursive_mutex> lock(mutex_);
        // The wait gives up one level of the recursive mutex, so the caller must not hold it
        // already; otherwise the closures could not take it to count themselves out.
        closures_handed_.wait(lock, [this] { return ClosuresSettledLocked(); });
    }
    if (processor_)
        processor_->WaitAll();
    SetCallback(nullptr);
}

bool ORPCServerCore::ClosuresSettledLocked() const
{
    // The closure running on this thread cannot end while it waits, so it is allowed for: of three
    // closures elsewhere, one of them here, the wait ends when the count is down to 1. Called from
    // any other thread it must reach 0.
    return closures_in_hand_ == 0 && closures_elsewhere_ == (closure_core_here == this ? 1 : 0);
}

result_t ORPCServerCore::RunClosureElsewhere(IRunnable* closure)
{
    return CallGuarded([&] {
        objptr_t<IThreadManager> manager;
        const result_t found = LookUpService(GetServiceLocator(), manager);
        if (Failed(found))
            return found;
        objptr_t<IRunnable> task;
        *task.Ref() = LocatorObjectFactory::New<ClosureElsewhereTask>(GetServiceLocator(), this,
                                                                       closure);
        {
            // Counted after the task exists, since a failed construction would leave nothing to
            // count it out, and before AddTask, since the task may run and count itself out at
            // once.
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            ++closures_elsewhere_;
        }
        // Refused, the task counts itself out as it goes.
        return manager->AddTask(task.get());
    });
}

void ORPCServerCore::ClosureElsewhereEnded()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    --closures_elsewhere_;
    // Under the mutex: a destruction waiting for this end cannot free the core before the
    // notification is out.
    closures_handed_.notify_all();
}

result_t ORPCServerCore::HandleChannelClosed(IRemoteChannel* channel)
{
    objptr_t<IRemoteChannel> closed;
    objptr_t<IORPCServerCallback> callback;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto found = std::find_if(channels_.begin(), channels_.end(),
                                  [&](const objptr_t<IRemoteChannel>& held) {
                                      return held.get() == channel;
                                  });
        if (found == channels_.end())
            return eNotFound;
        closed = std::move(*found);
        channels_.erase(found);
        // Taken with the channel: a stop that follows drops the callback only once this
        // closure's task is with the processor.
        callback = callback_;
        // Raised under the same lock that removes the channel, so a stop sees it either in the
        // list or as a closure in hand, with no gap between.
        ++closures_in_hand_;
    }
    objptr_t<IRunnable> task;
    const result_t handed = HandClosure(std::move(closed), std::move(callback), task);
    // Nothing took it: the last resort is this thread, with the closure out of hand already, so
    // that a callback stopping the server does not wait for itself.
    if (Failed(handed) && task)
        task->Run(0);
    return handed;
}

result_t ORPCServerCore::HandClosure(objptr_t<IRemoteChannel> closed,
                                     objptr_t<IORPCServerCallback> callback,
                                     objptr_t<IRunnable>& task)
{
    // Its destructor takes the closure out of hand on each way out of this function, the failed
    // task construction included, and wakes a waiting StopProcessing when the last one is gone.
    struct Handed {
        ORPCServerCore* core;
        ~Handed()
        {
            std::lock_guard<std::recursive_mutex> lock(core->mutex_);
            if (--core->closures_in_hand_ == 0)
                core->closures_handed_.notify_all();
        }
    } handed{this};
    objptr_t<IConnectionStatistics> statistics;
    ConnectionStatistics counters{};
    if (Succeeded(QueryInterfaceInto(closed.get(), statistics)) &&
        Succeeded(statistics->GetStatistics(&counters))) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (std::uint32_t i = 0; i < ConnectionStatistics::kCounterCount; ++i)
            totals_[i] += counters.counters[i];
    }
    try {
        *task.Ref() = LocatorObjectFactory::New<ChannelClosedTask>(
            GetServiceLocator(), std::move(closed), std::move(callback));
    } catch (...) {
        return detail::TraceConstructionException(GetServiceLocator());
    }
    // A processor that runs tasks on its caller would run the callback here with the closure still
    // in hand; a callback stopping the server would then wait in StopProcessing for a count that
    // cannot fall. Such a closure goes elsewhere, as does one the processor refuses.
    if (!processor_->RunsOnCaller()) {
        const result_t queued = processor_->Process(task.get());
        if (Succeeded(queued))
            return queued;
    }
    return RunClosureElsewhere(task.get());
}

result_t ORPCServerCore::GetStatistics(ConnectionStatistics* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        vector_t<objptr_t<IRemoteChannel>> channels;
        ConnectionStatistics sums{};
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // List and totals are read under one lock as a matching pair; the channels are then
            // asked without it.
            channels = channels_;
            std::copy(std::begin(totals_), std::end(totals_), sums.counters);
        }
        result_t result = sOk;
        for (const objptr_t<IRemoteChannel>& channel : channels) {
            objptr_t<IConnectionStatistics> statistics;
            ConnectionStatistics counters{};
            result_t reported = QueryInterfaceInto(channel.get(), statistics);
            if (Succeeded(reported))
                reported = statistics->GetStatistics(&counters);
            if (Failed(reported)) {
                // A channel that cannot report is left out of the sums; the rest still count, and
                // the caller gets both the sums and the last failure code.
                result = reported;
                continue;
            }
            for (std::uint32_t i = 0; i < ConnectionStatistics::kCounterCount; ++i)
                sums.counters[i] += counters.counters[i];
        }
        constexpr std::uint64_t kUnit = CallStatistics::kTimeUnit;
        // The server's own age replaces the summed ages of the channels, rounded to the nearest
        // unit: were the unit 10, an elapsed 14 would give 19 / 10 = 1 and 15 would give 20 / 10 =
        // 2.
        sums.counters[ConnectionStatistics::kAge] =
            (CallStatistics::Now() - creation_time_ + kUnit / 2) / kUnit;
        *out = sums;
        return result;
    });
}

}  // namespace orx
