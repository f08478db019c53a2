/*
 * Runs the reactor's poll loop on a thread of its own. Connect and Listen start that thread on
 * demand; Stop requests the end, wakes the poll and joins. The loop goes on while state_ reads
 * kRunning, which Start sets from kIdle. A thread-local pointer marks the reactor thread, so that
 * a call made there neither joins its own thread nor destroys the provider in the middle of a poll
 * pass.
 */
#include "threaded_transport_provider.h"

#include "thread.h"

namespace orx {

namespace {

// The provider whose reactor thread this is.
thread_local const ThreadedTransportProvider* reactor_thread_of = nullptr;

}  // namespace

ThreadedTransportProvider::ThreadedTransportProvider(IServiceLocator* locator)
    : TransportProviderCore(locator)
{
}

ThreadedTransportProvider::~ThreadedTransportProvider()
{
    Stop();
    ShutDownStreams();
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (thread_) {
        thread_->JoinAndDestroy();
        thread_ = nullptr;
    }
}

bool ThreadedTransportProvider::DeferDestruction()
{
    if (reactor_thread_of != this)
        return false;
    destroy_pending_.store(true);
    RequestStop();
    return true;
}

void ThreadedTransportProvider::RunThread(void* context)
{
    auto* provider = static_cast<ThreadedTransportProvider*>(context);
    reactor_thread_of = provider;
    while (provider->state_.load() == kRunning) {
        if (Failed(provider->reactor_.PollOnce(-1)))
            provider->RequestStop();
        if (provider->destroy_pending_.load()) {
            reactor_thread_of = nullptr;
            // The provider no longer exists after this call, so the thread returns without reading
            // state_ or reaching EndLoop.
            ReactorThreadObjectFactory::DestroyDeferred(provider);
            return;
        }
    }
    reactor_thread_of = nullptr;
    provider->EndLoop();
}

result_t ThreadedTransportProvider::StartThread()
{
    std::lock_guard<std::mutex> lock(thread_mutex_);
    // A thread of an earlier run has left its loop; it is gone or about to be.
    if (thread_) {
        thread_->JoinAndDestroy();
        thread_ = nullptr;
    }
    const int error = Thread::Start(&ThreadedTransportProvider::RunThread, this, &thread_);
    return error == 0 ? sOk : ErrnoToFailure(error);
}

result_t ThreadedTransportProvider::Start()
{
    std::uint32_t idle = kIdle;
    // Of several concurrent callers one wins the exchange. For the others it writes the state it
    // found into idle, which then selects the result.
    if (!state_.compare_exchange_strong(idle, kRunning))
        return idle == kRunning ? eAlreadyDone : eInvalidState;
    // The thread polls without time-out: only the waker lets Stop end its wait.
    result_t started = reactor_.HasWaker() ? sOk : CreateWaker();
    if (Succeeded(started))
        started = StartThread();
    if (Failed(started)) {
        std::uint32_t running = kRunning;
        // Goes back to kIdle only from kRunning, so a stop requested in the meantime is not
        // overwritten.
        state_.compare_exchange_strong(running, kIdle);
    }
    return started;
}

result_t ThreadedTransportProvider::Stop()
{
    const result_t stopped = RequestStop();
    if (Failed(stopped))
        return stopped;
    reactor_.Wake();
    // A thread cannot join itself; here the loop ends when it next tests the state, after the
    // current callback.
    if (reactor_thread_of == this)
        return sOk;
    std::lock_guard<std::mutex> lock(thread_mutex_);
    const int error = thread_ ? thread_->Join() : 0;
    const result_t joined = ErrnoToResult(error);
    return Failed(joined) ? joined : sOk;
}

result_t ThreadedTransportProvider::Shutdown()
{
    Stop();
    ShutDownStreams();
    return sOk;
}

result_t ThreadedTransportProvider::EnableWakeup() { return CreateWaker(); }

result_t ThreadedTransportProvider::Connect(const TransportAddress* address,
                                            std::int32_t timeout_ms, IStreamConnection** out)
{
    return CallGuarded([&] {
        const result_t started = Start();
        // eAlreadyDone means that the loop runs already, which is all this call needs.
        if (Failed(started) && started != eAlreadyDone)
            return started;
        return MakeConnection(this, address, timeout_ms, out);
    });
}

result_t ThreadedTransportProvider::Listen(const TransportAddress* address, std::int32_t backlog,
                                           IStreamListener** out)
{
    return CallGuarded([&] {
        const result_t started = Start();
        if (Failed(started) && started != eAlreadyDone)
            return started;
        return MakeListener(this, address, backlog, out);
    });
}

}  // namespace orx
