/*
 * Accepts connections on a listening socket, driven by a reactor's poll events. Listen opens the
 * socket and registers its entry, and SetReceiver then turns read interest on or off, so it needs
 * a prior Listen. A readable event hands the pending connection to the receiver, which accepts it
 * through a stack-built address. When descriptors run out, reading pauses until a deadline event
 * resumes it. The mutex guards reactor, owner and receiver, and is not held during OnAccept.
 */
#include "stream_listener.h"

#include <utility>

#include "itransport_provider.h"
#include "orx/trace_message.h"
#include "socket_address.h"

namespace orx {

StreamListener::StreamListener(IServiceLocator* locator)
    : ObjectRootEx(locator), entry_(static_cast<IPollHandler*>(this))
{
}

StreamListener::~StreamListener()
{
    // Unregisters while the owner reference is still held, and before the descriptor that the
    // entry refers to is closed.
    if (reactor_)
        reactor_->Unregister(&entry_);
    owner_.reset();
    socket_.CloseIfOpen();
}

result_t StreamListener::Listen(SocketReactor* reactor, ITransportProvider* owner,
                                const SocketAddress& address, std::int32_t backlog,
                                ISecureServerLogic* server_logic)
{
    if (!reactor || !owner)
        return eInvalidArg;
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    if (socket_.is_open())
        return eAlreadyDone;
    const result_t listening = socket_.Listen(address, backlog);
    if (Failed(listening))
        return listening;
    owner_ = owner;
    server_logic_ = server_logic;
    entry_.descriptor = socket_.descriptor();
    reactor_ = reactor;
    lock.unlock();
    return reactor->Register(&entry_);
}

result_t StreamListener::SetReceiver(IAcceptReceiver* receiver)
{
    // Declared before the lock so that, after the swap, the old receiver is released only once the
    // mutex is free.
    objptr_t<IAcceptReceiver> previous(receiver);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!reactor_)
        return eInvalidState;
    receiver_.swap(previous);
    const result_t woken = reactor_->SetReadInterest(&entry_, receiver != nullptr);
    // Removing the receiver reports success whatever the reactor answered.
    return receiver ? woken : sOk;
}

result_t StreamListener::OnPollEvent(std::int32_t flags)
{
    // The end of a pause comes as the deadline's error event, which the reactor has taken off
    // the entry; any other error (the socket's, the provider's shut-down) ends the listener.
    if (resume_at_ != 0 && (flags & kPollError) && !PauseDeadlinePending()) {
        Resume();
        return sOk;
    }
    if (flags & (kPollWritable | kPollError)) {
        SocketReactor* reactor;
        objptr_t<ITransportProvider> owner;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // Taking the pointer out under the lock means a later error event or the destructor
            // finds null and does not unregister again. The local owner reference outlasts the
            // Unregister call.
            reactor = std::exchange(reactor_, nullptr);
            owner.swap(owner_);
        }
        if (reactor)
            reactor->Unregister(&entry_);
        return sOk;
    }
    if (!(flags & kPollReadable))
        return sOk;
    objptr_t<IAcceptReceiver> receiver;
    objptr_t<ITransportProvider> owner;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        receiver = receiver_;
        owner = owner_;
    }
    // After an error event the listener has no owner left to accept through.
    if (!receiver || !owner)
        return sOk;
    // Both structures live on this stack frame, so the address is usable only until OnAccept
    // returns.
    AcceptDescriptor pending{&socket_, server_logic_.get()};
    TransportAddress address{&pending, transport_address::kAccept, nullptr};
    const result_t accepted =
        receiver->OnAccept(&address, static_cast<IStreamListener*>(this), owner.get());
    if (address.holder)
        address.holder->Release();
    if (socket_.TakeAcceptShortage())
        BackOffOnShortage(receiver.get());
    else if (Succeeded(accepted))
        shortage_traced_ = false;
    return sOk;
}

void StreamListener::BackOffOnShortage(IAcceptReceiver* receiver)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // OnAccept ran without the lock, so the receiver may have been changed meanwhile; the
        // pause then does not apply.
        if (!reactor_ || receiver_.get() != receiver)
            return;
        // Milliseconds to nanoseconds, widened first: 5000 ms gives 5,000,000,000, which would not
        // fit in 32 bits.
        resume_at_ = SocketReactor::Now() + std::uint64_t{kShortageBackOffMs} * 1000000u;
        reactor_->SetReadInterest(&entry_, false);
        reactor_->SetDeadline(&entry_, resume_at_);
    }
    // Traces once per shortage; a successful accept without shortage arms it again.
    if (!std::exchange(shortage_traced_, true)) {
        ORX_TRACE(GetTracer(), kTraceWarning)
            << "ORX remoting, StreamListener: out of descriptors, accepting again in "
            << kShortageBackOffMs << " ms";
    }
}

bool StreamListener::PauseDeadlinePending()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return reactor_ && reactor_->DeadlinePending(&entry_);
}

void StreamListener::Resume()
{
    resume_at_ = 0;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The receiver may have been removed during the pause, in which case reading stays off.
    if (reactor_)
        reactor_->SetReadInterest(&entry_, receiver_ != nullptr);
}

}  // namespace orx
