/*
 * Lets the calling thread drive the socket work: Connect and Listen make streams bound to one
 * reactor, and RunOnce or Run polls that reactor. Run loops while the shared state word says
 * running; Stop and Shutdown change that word and then wake the poll. After Shutdown the word
 * stays final, so Connect, Listen and Run answer eInvalidState.
 */
#include "transport_provider.h"

namespace orx {

TransportProvider::TransportProvider(IServiceLocator* locator) : TransportProviderCore(locator) {}

TransportProvider::~TransportProvider() { ShutDownStreams(); }

result_t TransportProvider::Connect(const TransportAddress* address, std::int32_t timeout_ms,
                                    IStreamConnection** out)
{
    return CallGuarded([&] { return MakeConnection(this, address, timeout_ms, out); });
}

result_t TransportProvider::Listen(const TransportAddress* address, std::int32_t backlog,
                                   IStreamListener** out)
{
    return CallGuarded([&] { return MakeListener(this, address, backlog, out); });
}

result_t TransportProvider::RunOnce(std::int32_t timeout_ms)
{
    // A callback that lets go of the provider's last reference destroys it after the pass.
    objptr_t<ITransportProviderLoop> keep(this);
    return reactor_.PollOnce(timeout_ms);
}

result_t TransportProvider::Run(ITransportLoopObserver* observer, std::int32_t timeout_ms)
{
    objptr_t<ITransportProviderLoop> keep(this);
    std::uint32_t idle = kIdle;
    // Only one Run can be active: a second call finds a value other than kIdle and is refused.
    if (!state_.compare_exchange_strong(idle, kRunning))
        return eInvalidState;
    objptr_t<ITransportLoopObserver> watching(observer);
    if (watching)
        watching->OnLoop(this);
    else
        timeout_ms = -1;
    while (state_.load() == kRunning) {
        // A failed poll ends the loop the same way Stop does, and Run still returns sOk.
        if (Failed(reactor_.PollOnce(timeout_ms)))
            RequestStop();
        if (watching)
            watching->OnLoop(this);
    }
    watching.reset();
    EndLoop();
    return sOk;
}

result_t TransportProvider::Stop()
{
    const result_t stopped = RequestStop();
    // The state changes before the wake, so the woken loop sees kStopRequested and doesn't poll
    // again.
    return Failed(stopped) ? stopped : reactor_.Wake();
}

result_t TransportProvider::Shutdown()
{
    ShutDownStreams();
    return sOk;
}

result_t TransportProvider::EnableWakeup() { return CreateWaker(); }

}  // namespace orx
