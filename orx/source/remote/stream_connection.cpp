/*
 * Carries bytes over one socket, through a secure session if there is one, driven by a
 * SocketReactor. Connect or AcceptFrom opens the socket and registers the entry. Outgoing data
 * passes from Send through SendGathered, Flush and Output to the socket, and what it does not take
 * waits in output_ for OnPollEvent or a waiting sender. Incoming data is read in OnPollEvent,
 * decrypted if need be and given to the receiver. send_mutex_ guards the output queue and
 * state_mutex_ the owner, reactor and receiver; where locks nest, send_mutex_ is taken before
 * session_mutex_ or state_mutex_.
 */
#include "stream_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "itransport_provider.h"
#include "orx/exception_mapping.h"
#include "orx/meta_info_catalogue.h"
#include "orx/remoting_records.h"
#include "orx/trace_message.h"

namespace orx {

namespace {

// An empty piece may come as two null pointers (an empty vector's data), but no other piece
// without a beginning or ending before it begins.
bool IsRange(const ConstByteRange& range)
{
    return range.begin ? range.end >= range.begin : !range.end;
}

// Session steps that neither end nor ask for input are repeated; a session that never does
// either is broken.
constexpr int kSessionStepLimit = 64;

// Waits for `events` on one descriptor: 0 with the events that came, eOperationTimeout,
// eConnectionClosed when poll() itself fails.
result_t PollDescriptor(int descriptor, short events, std::int32_t timeout_ms, short& returned)
{
    pollfd entry{descriptor, events, 0};
    int ready;
    do {
        ready = poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return eConnectionClosed;
    if (ready == 0)
        return eOperationTimeout;
    // An error or hang-up on the descriptor also ends in sOk here, so the caller has to look at
    // the returned bits.
    returned = entry.revents;
    return sOk;
}

}  // namespace

StreamConnection::Deadline StreamConnection::Deadline::After(std::uint64_t start,
                                                              std::int32_t timeout_ms)
{
    // A negative time-out means no limit. Otherwise milliseconds become nanoseconds: 250 ms from
    // 1000000000 gives 1250000000.
    if (timeout_ms < 0)
        return {true, 0};
    return {false, start + static_cast<std::uint64_t>(timeout_ms) * 1000000u};
}

StreamConnection::Deadline StreamConnection::Deadline::Stall(std::int32_t limit_ms)
{
    return After(SocketReactor::Now(), limit_ms);
}

std::int32_t StreamConnection::Deadline::Remaining() const
{
    if (unlimited)
        return -1;
    const std::uint64_t now = SocketReactor::Now();
    if (now >= at)
        return 0;
    // Rounded up, so that with 1 ns left the wait is 1 ms and not 0, which would make callers spin
    // until the deadline. An expired deadline gives 0, and poll() still takes one look at the
    // descriptor.
    const std::uint64_t left_ms = (at - now + 999999) / 1000000;
    return left_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(left_ms);
}

StreamConnection::StreamConnection(IServiceLocator* locator)
    : ObjectRootEx(locator), entry_(static_cast<IPollHandler*>(this))
{
}

StreamConnection::~StreamConnection()
{
    // The session's closing message needs the socket, so it goes first. A connection still in its
    // handshake, or one that never opened, has no session to end.
    if (session_ && phase_.load() == Phase::kOpen && socket_.is_open())
        ShutDownSession();
    // Unregistered before the descriptor is closed, so that the next rebuild no longer lists a
    // number the system may hand out again.
    if (reactor_)
        reactor_->Unregister(&entry_);
    owner_.reset();
    socket_.CloseIfOpen();
    receiver_.reset();
    session_.reset();
}

result_t StreamConnection::Connect(SocketReactor* reactor, ITransportProvider* owner,
                                   const SocketAddress& address, std::int32_t timeout_ms,
                                   ISecureSession* session)
{
    if (!reactor || !owner)
        return eInvalidArg;
    // The phase never returns to idle, so an object carries one connection in its life. A Connect
    // that fails before Attach leaves it idle with the socket closed, and may be repeated.
    if (socket_.is_open() || phase_.load() != Phase::kIdle)
        return eAlreadyDone;
    const result_t started = socket_.Connect(address);
    if (Failed(started))
        return started;
    // One deadline covers both the connection and the handshake: of 5000 ms, a connection that
    // took 2000 leaves the handshake 3000.
    const Deadline deadline = Deadline::After(SocketReactor::Now(), timeout_ms);
    // The descriptor becomes writable when the connection is made; a refused one shows up as an
    // error bit, which WaitFor turns into eConnectionClosed.
    result_t result = WaitFor(poll_events::kWrite, deadline);
    if (Succeeded(result) && session) {
        session_ = session;
        // Runs before Attach, so no polling thread reads from the same socket while this thread
        // waits for the peer's answers.
        result = RunClientHandshake(deadline);
        if (Failed(result))
            session_.reset();
    }
    if (Failed(result)) {
        socket_.CloseIfOpen();
        return result;
    }
    peer_ = address;
    return Attach(reactor, owner, Phase::kOpen);
}

result_t StreamConnection::AcceptFrom(SocketReactor* reactor, ITransportProvider* owner,
                                      StreamSocket& listening, ISecureSession* session)
{
    if (!reactor || !owner)
        return eInvalidArg;
    if (socket_.is_open() || phase_.load() != Phase::kIdle)
        return eAlreadyDone;
    const result_t accepted = listening.Accept(socket_, peer_);
    if (Failed(accepted))
        return accepted;
    // Checked before the connection can carry a single request.
    const result_t allowed = socket_.CheckPeer(peer_, session != nullptr);
    if (Failed(allowed)) {
        socket_.Close();
        ORX_TRACE(GetTracer(), kTraceWarning)
            << "ORX remoting, AcceptFrom: peer refused, res = " << allowed;
        return allowed;
    }
    if (!session)
        return Attach(reactor, owner, Phase::kOpen);

    // Set before Attach, because the polling thread may call OnPollEvent as soon as the entry is
    // registered.
    session_ = session;
    const result_t registered = Attach(reactor, owner, Phase::kHandshaking);
    if (Failed(registered))
        return registered;
    // The handshake needs the peer's bytes whether or not a receiver is set yet.
    reactor->SetReadInterest(&entry_, true);
    reactor->SetDeadline(&entry_, SocketReactor::Now() +
                                      static_cast<std::uint64_t>(kAcceptHandshakeTimeoutMs) *
                                          1000000u);
    // A step that asks for the peer's bytes returns sSecureNeedsInput, which is no failure;
    // OnHandshakeInput then goes on with the handshake when they arrive.
    const result_t stepped = AdvanceHandshake();
    if (Failed(stepped)) {
        // The entry is registered by now, so Close is needed to take it out of the reactor as well
        // as to end the stream.
        Close(kStreamFailed);
        return stepped;
    }
    return sOk;
}

result_t StreamConnection::Attach(SocketReactor* reactor, ITransportProvider* owner, Phase phase)
{
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        owner_ = owner;
        reactor_ = reactor;
        entry_.descriptor = socket_.descriptor();
    }
    // Descriptor and phase are in place before Register: the next rebuild copies the descriptor,
    // and the first event is routed by the phase.
    phase_.store(phase);
    return reactor->Register(&entry_);
}

result_t StreamConnection::WaitFor(short events, const Deadline& deadline)
{
    short returned = 0;
    const result_t waited =
        PollDescriptor(socket_.descriptor(), events, deadline.Remaining(), returned);
    if (Failed(waited))
        return waited;
    // An error bit wins even when the requested event came with it.
    return (returned & poll_events::kError) ? eConnectionClosed : sOk;
}

// Runs one step of the session, then sends what it produced. With wait_ms 0 the output is only
// written as far as there is room and the rest queued; any other value also waits until it has
// gone out. Success returns the step's own status, so that the caller can tell a finished step
// from one that needs input.
result_t StreamConnection::SessionStep(result_t (ISecureSession::*step)(), std::int32_t wait_ms)
{
    result_t status;
    {
        std::lock_guard<std::mutex> lock(session_mutex_);
        status = (session_.get()->*step)();
    }
    if (Failed(status))
        return status;
    // Taken only after session_mutex_ is released. DrainSessionOutput takes the two in the order
    // send, then session, and holding both the other way round could deadlock.
    std::unique_lock<std::mutex> lock(send_mutex_);
    result_t drained = DrainSessionOutput();
    if (Succeeded(drained) && wait_ms != 0)
        drained = WaitUntilWritten(lock, wait_ms);
    return Failed(drained) ? drained : status;
}

result_t StreamConnection::RunClientHandshake(const Deadline& deadline)
{
    for (int step = 0; step < kSessionStepLimit;) {
        const result_t status = SessionStep(&ISecureSession::Handshake, deadline.Remaining());
        if (Failed(status) || status == sOk)
            return status;
        if (status == sSecureNeedsInput) {
            const result_t fed = WaitAndFeed(deadline);
            if (Failed(fed))
                return fed;
            // Input counts as progress, so the limit applies to steps in a row without any: 64 of
            // them end in eUnexpected, while a handshake of many messages is bounded by the
            // deadline alone.
            step = 0;
            continue;
        }
        ++step;
    }
    return eUnexpected;
}

result_t StreamConnection::WaitAndFeed(const Deadline& deadline)
{
    const result_t waited = WaitFor(poll_events::kRead, deadline);
    if (Failed(waited))
        return waited;
    std::uint8_t block[kBlockSize];
    std::uint32_t count = 0;
    const result_t got = socket_.Read(block, sizeof(block), &count);
    if (Failed(got))
        return got;
    return Feed(block, count);
}

result_t StreamConnection::Feed(const std::uint8_t* data, std::uint32_t size)
{
    const ConstByteRange received{data, data + size};
    std::lock_guard<std::mutex> lock(session_mutex_);
    const result_t fed = session_->ProcessNetworkInput(&received);
    // Other success codes become sOk, so that no caller mistakes one for the status of a handshake
    // step.
    return Failed(fed) ? fed : sOk;
}

// The caller holds send_mutex_. Of 1000 bytes where the socket takes 600, the other 400 are
// appended to output_, output_added_ grows by 400 and the reactor is asked for write events.
result_t StreamConnection::Output(const std::uint8_t* data, std::uint32_t size)
{
    if (size == 0)
        return sOk;
    // Bytes may go straight to the socket only while nothing waits before them.
    if (Queued() == 0) {
        std::uint32_t taken = 0;
        const result_t result = WriteWhileRoom(data, size, taken);
        if (Failed(result))
            return result;
        data += taken;
        size -= taken;
    }
    if (size == 0)
        return sOk;
    const result_t kept = CallGuarded([&] {
        output_.append(data, data + size);
        return sOk;
    });
    if (Failed(kept))
        return kept;
    // Counts queued bytes only, as output_written_ does; bytes written straight to the socket are
    // in neither, so the two can be compared.
    output_added_ += size;
    WatchOutput(false);
    return sOk;
}

result_t StreamConnection::WriteWhileRoom(const std::uint8_t* data, std::uint32_t size,
                                          std::uint32_t& taken)
{
    taken = 0;
    while (taken < size) {
        std::uint32_t written = 0;
        const result_t result = socket_.Write(data + taken, size - taken, &written);
        if (Failed(result))
            return result;
        // A count above what was asked for would carry the position past the end of the data.
        if (written > size - taken)
            return eUnexpected;
        // No room in the socket at the moment: this is success, with `taken` telling how far it
        // got.
        if (written == 0)
            break;
        taken += written;
    }
    return sOk;
}

result_t StreamConnection::WriteQueued()
{
    std::uint32_t taken = 0;
    const result_t result = WriteWhileRoom(output_.data() + output_sent_, Queued(), taken);
    // Advanced before the result is looked at, because bytes written ahead of a failure have left
    // the queue too.
    output_sent_ += taken;
    output_written_ += taken;
    if (Failed(result))
        return result;
    const bool progressed = taken != 0;
    if (Queued() == 0) {
        // Swapping with an empty vector gives the memory back after a burst.
        vector_t<std::uint8_t>().swap(output_);
        output_sent_ = 0;
    } else if (output_sent_ > output_.size() / 2) {
        // The sent part is dropped only once it is more than half, which keeps the cost of moving
        // the rest low: of 1000 bytes, 500 sent stay in place, and with 501 sent the last 499 move
        // to the front.
        output_.erase(output_.begin(), output_.begin() + output_sent_);
        output_sent_ = 0;
    }
    WatchOutput(progressed);
    return sOk;
}

// Brings write interest and the stall deadline in line with the queue; the caller holds
// send_mutex_. `progressed` says that queued bytes went out just now.
void StreamConnection::WatchOutput(bool progressed)
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    if (!reactor_)
        return;
    const bool waiting = Queued() != 0;
    reactor_->SetWriteInterest(&entry_, waiting);
    // The handshake's own deadline holds until the handshake ends.
    if (phase_.load() != Phase::kOpen)
        return;
    const std::int32_t limit_ms = send_stall_limit_ms_.load();
    std::uint64_t deadline = 0;
    if (waiting && limit_ms >= 0) {
        // Only progress moves a running deadline, so it measures silence and not total time. With
        // a limit of 30 s and output waiting since second 10, it stands at 40; more output at 20
        // leaves it there, and bytes written at 25 move it to 55. A negative limit sets none.
        deadline = output_deadline_ != 0 && !progressed
                       ? output_deadline_
                       : SocketReactor::Now() + static_cast<std::uint64_t>(limit_ms) * 1000000u;
    }
    if (deadline != output_deadline_) {
        output_deadline_ = deadline;
        reactor_->SetDeadline(&entry_, deadline);
    }
}

// Entered and left with `lock` held on send_mutex_, but waits without it, so that the polling
// thread and other senders can go on using the queue.
result_t StreamConnection::WaitUntilWritten(std::unique_lock<std::mutex>& lock,
                                            std::int32_t stall_limit_ms)
{
    // Only what is queued now is waited for. With 900 bytes added and 500 written, the wait ends
    // at 900, whatever other threads queue after that.
    const std::uint64_t until = output_added_;
    Deadline stall = Deadline::Stall(stall_limit_ms);
    std::uint64_t last = output_written_;
    while (output_written_ < until) {
        lock.unlock();
        // A closed connection wakes the wait (its socket is shut down), and the next write says
        // so.
        short returned = 0;
        const result_t waited = PollDescriptor(socket_.descriptor(), poll_events::kWrite,
                                               stall.Remaining(), returned);
        lock.lock();
        if (waited == eConnectionClosed || (returned & POLLNVAL))
            return eConnectionClosed;
        if (Succeeded(waited)) {
            const result_t written = WriteQueued();
            if (Failed(written))
                return written;
        }
        // The polling thread may have written meanwhile.
        if (output_written_ != last) {
            last = output_written_;
            stall = Deadline::Stall(stall_limit_ms);
        } else if (Failed(waited)) {
            // A time-out counts only if nothing was written by anyone during the wait; otherwise
            // the stall limit has just started again.
            return waited;
        }
    }
    return sOk;
}

bool StreamConnection::OutputStalled()
{
    std::lock_guard<std::mutex> lock(send_mutex_);
    // The reactor reports an expired deadline and a failed descriptor with the same flag and
    // clears its own copy first; output_deadline_ is kept here to tell them apart.
    return output_deadline_ != 0 && SocketReactor::Now() >= output_deadline_;
}

bool StreamConnection::OnPollingThread()
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return reactor_ && reactor_->DispatchesHere();
}

// The caller holds send_mutex_ throughout, so that encrypted bytes enter the stream in the order
// the session produced them.
result_t StreamConnection::DrainSessionOutput()
{
    for (;;) {
        std::uint8_t block[kBlockSize];
        ByteRange output{block, block + sizeof(block)};
        {
            std::lock_guard<std::mutex> lock(session_mutex_);
            session_->GetNetworkOutput(&output);
        }
        // A range that does not lie within the block counts as no output. A full block may have
        // more behind it, so the loop asks again; a shorter one ends it.
        const std::uint32_t produced =
            output.begin == block && output.end >= block && output.end <= block + sizeof(block)
                ? static_cast<std::uint32_t>(output.end - block)
                : 0;
        const result_t written = Output(block, produced);
        if (Failed(written))
            return written;
        if (produced < sizeof(block))
            return sOk;
    }
}

void StreamConnection::PassOnSessionOutput()
{
    std::lock_guard<std::mutex> lock(send_mutex_);
    // The socket is shut down and not closed: the polling thread then finds the end of the stream
    // and runs Close itself.
    if (Failed(DrainSessionOutput()))
        socket_.ShutDownBothWays();
}

result_t StreamConnection::Flush(const std::uint8_t* data, std::uint32_t size)
{
    if (!session_)
        return Output(data, size);
    const ConstByteRange plain{data, data + size};
    result_t written;
    {
        std::lock_guard<std::mutex> lock(session_mutex_);
        written = session_->Write(&plain);
    }
    if (Failed(written))
        return written;
    return DrainSessionOutput();
}

// Gathers the pieces into blocks, so that many small ones cost one write. Were kBlockSize 10,
// pieces of 4, 3 and 15 bytes would go as 10, 10 and 2: the first two leave 7 in the block, the
// third adds 3, then fills a block of its own, and its last 2 are flushed at the end.
result_t StreamConnection::SendGathered(const vector_t<ConstByteRange>& ranges,
                                        bool& stream_touched)
{
    std::uint8_t block[kBlockSize];
    std::uint32_t used = 0;
    const auto flush = [&](std::uint32_t size) {
        // Set before the flush, since one that fails may have sent a part already. While it is
        // false, an error leaves the stream intact and Send keeps the connection.
        stream_touched = true;
        return Flush(block, size);
    };
    for (const ConstByteRange& range : ranges) {
        if (!IsRange(range))
            return eInvalidArg;
        const std::uint8_t* at = range.begin;
        std::uint32_t left = static_cast<std::uint32_t>(range.end - range.begin);
        const std::uint32_t free = kBlockSize - used;
        if (left == 0)
            continue;
        // A piece that fills the block exactly takes the path below and is flushed, so `used`
        // stays under kBlockSize and there is room at the start of each round.
        if (left < free) {
            std::memcpy(block + used, at, left);
            used += left;
            continue;
        }
        std::memcpy(block + used, at, free);
        at += free;
        left -= free;
        result_t flushed = flush(kBlockSize);
        if (Failed(flushed))
            return flushed;
        while (left >= kBlockSize) {
            std::memcpy(block, at, kBlockSize);
            at += kBlockSize;
            left -= kBlockSize;
            flushed = flush(kBlockSize);
            if (Failed(flushed))
                return flushed;
        }
        std::memcpy(block, at, left);
        used = left;
    }
    return used != 0 ? flush(used) : sOk;
}

result_t StreamConnection::Send(const vector_t<ConstByteRange>* ranges)
{
    if (!ranges)
        return eInvalidArg;
    const bool polling = OnPollingThread();
    {
        std::unique_lock<std::mutex> lock(send_mutex_);
        // Read under send_mutex_, which FinishHandshake holds while it opens the phase and flushes
        // the early output; no piece can be added after that flush and be left behind.
        if (phase_.load() == Phase::kHandshaking) {
            // Kept whole or not at all, so that the stream stays in one piece.
            std::uint32_t total = 0;
            for (const ConstByteRange& range : *ranges) {
                if (!IsRange(range))
                    return eInvalidArg;
                const auto size = static_cast<std::uint32_t>(range.end - range.begin);
                // The sum so far never exceeds the limit, so the subtraction cannot wrap, while
                // adding `size` first might. With a limit of 100, 70 bytes kept and 20 in this
                // call, a range above 10 is refused.
                if (size > kEarlyOutputLimit - total - early_output_.size())
                    return eInsufficientResources;
                total += size;
            }
            return CallGuarded([&] {
                // All the room is made first, so that running out of memory cannot leave half a
                // message behind.
                early_output_.reserve(early_output_.size() + total);
                for (const ConstByteRange& range : *ranges) {
                    if (range.begin)
                        early_output_.append(range.begin, range.end);
                }
                return sOk;
            });
        }
        // The limit is checked against what was queued before, so the polling thread may pass it
        // by one message. Other threads are not held to it, as they wait below until their bytes
        // are written.
        if (!polling || Queued() <= kOutputLimit) {
            bool stream_touched = false;
            result_t result = SendGathered(*ranges, stream_touched);
            if (Succeeded(result) && !polling)
                result = WaitUntilWritten(lock, send_stall_limit_ms_.load());
            // Part of a piece in the stream leaves the peer unable to read anything after it.
            if (Failed(result) && stream_touched)
                socket_.ShutDownBothWays();
            return result;
        }
        // The polling thread does not wait: a peer that leaves this much unread loses the
        // connection, rather than stalling every other one.
        socket_.ShutDownBothWays();
    }
    ORX_TRACE(GetTracer(), kTraceWarning)
        << "ORX remoting, Send: the peer does not read, connection closed";
    return eConnectionClosed;
}

result_t StreamConnection::SetReceiver(IStreamReceiver* receiver)
{
    // Declared before the lock, so that the old receiver, swapped into it, is released after the
    // mutex.
    objptr_t<IStreamReceiver> previous(receiver);
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    if (!socket_.is_open() || !reactor_)
        return eInvalidState;
    receiver_.swap(previous);
    const Phase phase = phase_.load();
    const result_t woken =
        reactor_->SetReadInterest(&entry_, receiver != nullptr || phase == Phase::kHandshaking);
    // Bytes the session decrypted earlier wait in it, not in the socket.
    if (receiver && session_ && phase == Phase::kOpen)
        reactor_->MarkReadable(&entry_);
    return receiver ? woken : sOk;
}

void StreamConnection::Close(std::int32_t reason)
{
    SocketReactor* reactor;
    objptr_t<ITransportProvider> owner;
    objptr_t<IStreamReceiver> receiver;
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        // Taking the three members out makes a second Close find nothing to do, so the receiver
        // hears OnClosed once. Everything after this block runs without state_mutex_, so the
        // receiver may call back into the connection.
        reactor = std::exchange(reactor_, nullptr);
        owner.swap(owner_);
        receiver.swap(receiver_);
    }
    if (reactor) {
        // The descriptor stays open for the connection information; the peer sees the end of
        // the stream, and a Send waiting for room wakes up.
        socket_.ShutDownBothWays();
        reactor->Unregister(&entry_);
    }
    // Released after Unregister, the last use of the plain reactor pointer, in case the provider
    // is what keeps the reactor alive.
    owner.reset();
    if (receiver)
        receiver->OnClosed(reason);
}

// Output stall first, then writing, reading, and last the error itself. Each failure ends in
// Close, and the result is sOk all the same.
result_t StreamConnection::OnPollEvent(std::int32_t flags)
{
    const bool failed = (flags & kPollError) != 0;
    if (failed && OutputStalled()) {
        ORX_TRACE(GetTracer(), kTraceWarning)
            << "ORX remoting, OnPollEvent: the peer does not read, connection closed";
        Close(kStreamFailed);
        return sOk;
    }
    if (flags & kPollWritable) {
        result_t written;
        {
            std::lock_guard<std::mutex> lock(send_mutex_);
            written = WriteQueued();
        }
        if (Failed(written)) {
            Close(kStreamFailed);
            return sOk;
        }
    }
    objptr_t<IStreamReceiver> receiver;
    if (flags & kPollReadable) {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        // This reference keeps the receiver alive during its call even if SetReceiver or Close
        // replaces it meanwhile.
        receiver = receiver_;
    }
    // Bytes that came before a hang-up are delivered before the connection closes: the read
    // that finds the end of the stream closes it.
    bool got_bytes = false;
    if (phase_.load() == Phase::kHandshaking && (flags & kPollReadable))
        got_bytes = OnHandshakeInput();
    else if (receiver && session_)
        got_bytes = ReceiveSecure(receiver.get());
    else if (receiver)
        got_bytes = ReceivePlain(receiver.get());
    // An expired handshake deadline also ends here, as it comes without a read event. When bytes
    // were read, the close is put off; poll() reports a hang-up again on the next pass.
    if (failed && !got_bytes)
        Close(kStreamFailed);
    return sOk;
}

StreamConnection::ReadOutcome StreamConnection::ReadSocket(std::uint8_t* block,
                                                           std::uint32_t& count)
{
    const result_t got = socket_.Read(block, kBlockSize, &count);
    // This code means that the socket has no bytes at the moment, and the connection stays open.
    if (got == eInsufficientResources)
        return ReadOutcome::kNothing;
    if (Failed(got)) {
        Close(kStreamFailed);
        return ReadOutcome::kClosed;
    }
    return ReadOutcome::kBytes;
}

// True when bytes were delivered or the connection is already closed, false when there was nothing
// to read. One block is read for each event, so that a busy peer does not hold up the others; what
// is left makes the descriptor ready again.
bool StreamConnection::ReceivePlain(IStreamReceiver* receiver)
{
    std::uint8_t block[kBlockSize];
    std::uint32_t count = 0;
    const ReadOutcome outcome = ReadSocket(block, count);
    if (outcome != ReadOutcome::kBytes)
        return outcome == ReadOutcome::kClosed;
    const ConstByteRange bytes{block, block + count};
    if (Failed(receiver->OnData(&bytes)))
        Close(kStreamReceiveFailed);
    return true;
}

bool StreamConnection::ReceiveSecure(IStreamReceiver* receiver)
{
    std::uint8_t block[kBlockSize];
    std::uint32_t count = 0;
    // Nothing new in the socket: the session may still hold decrypted bytes.
    const ReadOutcome outcome = ReadSocket(block, count);
    if (outcome == ReadOutcome::kClosed)
        return true;
    if (outcome == ReadOutcome::kBytes && Failed(Feed(block, count))) {
        Close(kStreamReceiveFailed);
        return true;
    }
    // The block is used again for the decrypted bytes, so the session must have taken in its input
    // during Feed.
    const result_t delivered = DeliverDecrypted(receiver, block);
    // Reading may leave the session with something to send, and no Send need follow that would
    // carry it out.
    PassOnSessionOutput();
    if (Failed(delivered))
        Close(kStreamReceiveFailed);
    // An empty socket gives false even if held bytes were delivered, so that an error reported
    // with the event still closes the connection.
    return outcome == ReadOutcome::kBytes || Failed(delivered);
}

// Goes on until the session has no more plain bytes: those left in it would not make the
// descriptor readable, and could wait there until the peer sends again.
result_t StreamConnection::DeliverDecrypted(IStreamReceiver* receiver, std::uint8_t* block)
{
    for (;;) {
        ByteRange plain{block, block + kBlockSize};
        result_t status;
        {
            std::lock_guard<std::mutex> lock(session_mutex_);
            status = session_->Read(&plain);
        }
        if (Failed(status))
            return status;
        if (status != sOk || plain.begin != block || plain.end <= block ||
            plain.end > block + kBlockSize)
            return sOk;
        const ConstByteRange bytes{plain.begin, plain.end};
        // Called without session_mutex_, because the receiver may answer with Send, which locks
        // that mutex again in Flush.
        const result_t taken = receiver->OnData(&bytes);
        if (Failed(taken))
            return taken;
    }
}

bool StreamConnection::OnHandshakeInput()
{
    std::uint8_t block[kBlockSize];
    std::uint32_t count = 0;
    const ReadOutcome outcome = ReadSocket(block, count);
    if (outcome != ReadOutcome::kBytes)
        return outcome == ReadOutcome::kClosed;
    result_t result = Feed(block, count);
    if (Succeeded(result))
        result = AdvanceHandshake();
    if (Failed(result)) {
        // A peer that the session refuses (one without a certificate that verifies, where the
        // settings ask for one) ends here, before any of its requests is read.
        ORX_TRACE(GetTracer(), kTraceWarning)
            << "ORX remoting, OnPollEvent: TLS handshake failed, connection closed, res = "
            << result;
        Close(kStreamReceiveFailed);
    }
    return true;
}

result_t StreamConnection::AdvanceHandshake()
{
    for (int step = 0; step < kSessionStepLimit; ++step) {
        // While the handshake runs, senders only add to the early output. The polling thread
        // does not wait for room in the socket buffer.
        const result_t status = SessionStep(&ISecureSession::Handshake, 0);
        if (Failed(status) || status == sSecureNeedsInput)
            return status;
        if (status == sOk) {
            FinishHandshake();
            return sOk;
        }
    }
    return eUnexpected;
}

void StreamConnection::FinishHandshake()
{
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        // Cleared before the phase opens. Done later, it would wipe out the stall deadline that
        // WatchOutput may set below.
        if (reactor_)
            reactor_->SetDeadline(&entry_, 0);
    }
    result_t flushed = sOk;
    {
        std::lock_guard<std::mutex> lock(send_mutex_);
        // Opened and flushed under one lock, so that the pieces kept during the handshake go out
        // ahead of any later Send.
        phase_.store(Phase::kOpen);
        if (!early_output_.empty())
            flushed = Flush(early_output_.data(), early_output_.size());
        vector_t<std::uint8_t>().swap(early_output_);
        // Handshake output that still waits is watched from now on.
        WatchOutput(true);
    }
    if (Failed(flushed)) {
        // Nothing is returned to the handshake's caller; the polling thread finds the stream ended
        // and closes the connection.
        socket_.ShutDownBothWays();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    if (!reactor_)
        return;
    // During the handshake reading was on regardless; from here on it depends on whether there is
    // a receiver.
    reactor_->SetReadInterest(&entry_, receiver_ != nullptr);
    // The bytes that came with the peer's last handshake message wait in the session.
    if (receiver_)
        reactor_->MarkReadable(&entry_);
}

void StreamConnection::ShutDownSession()
{
    for (int step = 0; step < kSessionStepLimit; ++step) {
        // The close alert goes out if there is room; nothing here waits for the peer, so that
        // a peer that never answers holds back no one.
        const result_t status = SessionStep(&ISecureSession::Shutdown, 0);
        if (Failed(status) || status == sOk)
            return;
        // This deadline has already passed, so only input that is there now is read; with none,
        // the time-out ends the shutdown.
        if (status == sSecureNeedsInput && Failed(WaitAndFeed(Deadline::After(0, 0))))
            return;
    }
}

result_t StreamConnection::GetConnectionInfo(SerObjectPtr* record)
{
    if (!record)
        return eInvalidArg;
    try {
        // Failed allocations while the record is filled are thrown, and end below as a result
        // code.
        return FillConnectionInfo(*record);
    } catch (...) {
        return TraceCurrentException(GetTracer(), kTraceError, nullptr);
    }
}

result_t StreamConnection::FillConnectionInfo(SerObjectPtr& record) const
{
    IAllocator* allocator = GetAllocator();
    if (peer_.family() == AF_UNIX) {
        const MetaInfo* descriptor = DescriptorOf<UdsTransportConnectionInfo>();
        void* made = descriptor->operations->Create(nullptr, allocator);
        if (!made)
            throw std::bad_alloc();
        // Attached before it is filled, so the record owns the object on every return or exception
        // that follows.
        record.Attach(made, descriptor, allocator);
        auto* info = static_cast<UdsTransportConnectionInfo*>(made);
        const result_t result = peer_.GetUnixPath(info->path);
        if (Failed(result) || !info->path.empty())
            return result;
        // An accepted connection's peer has no name: the path is the listening socket's.
        SocketAddress local;
        const result_t found = socket_.GetLocalAddress(local);
        return Failed(found) ? found : local.GetUnixPath(info->path);
    }
    const MetaInfo* descriptor = DescriptorOf<TcpTransportConnectionInfo>();
    void* made = descriptor->operations->Create(nullptr, allocator);
    if (!made)
        throw std::bad_alloc();
    record.Attach(made, descriptor, allocator);
    auto* info = static_cast<TcpTransportConnectionInfo*>(made);
    SocketAddress local;
    // The first failure is kept: each later step runs only if the ones before it succeeded.
    result_t result = socket_.GetLocalAddress(local);
    if (Succeeded(result))
        result = local.FormatIp(info->localAddress, info->localPort);
    if (Succeeded(result))
        result = peer_.FormatIp(info->remoteAddress, info->remotePort);
    return result;
}

}  // namespace orx
