// One poll() loop for the sockets of a transport provider: the registered handlers (the
// reactor's own waker, listening and connected sockets), their interest flags turned into one
// descriptor array, one poll pass at a time on behalf of the thread that drives the transport,
// and the calls of the handlers whose descriptors became ready. Handlers are reached through
// their weak references only, so any thread may close and destroy one while the poll thread is
// blocked; no handler is ever called with the reactor's mutex held.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ipoll_handler.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "weak_reference.h"

namespace orx {

class IServiceLocator;
class ReactorWaker;

// The poll() events of read and write interest, and those that report an error or a hang-up.
namespace poll_events {
constexpr short kRead = POLLIN | POLLRDNORM;
constexpr short kWrite = POLLOUT | POLLWRNORM;
constexpr short kError = POLLERR | POLLHUP | POLLNVAL;
}  // namespace poll_events

// Interest flags of a handler.
enum PollInterest : std::uint32_t {
    kReadInterest = 1,
    kWriteInterest = 2,
};

// The fields that every object registered in a reactor carries; all but `handler` belong to the
// reactor (under its mutex) while the object is registered.
struct PollHandler {
    explicit PollHandler(IPollHandler* primary) : handler(primary) {}
    PollHandler(const PollHandler&) = delete;
    PollHandler& operator=(const PollHandler&) = delete;

    IPollHandler* const handler;
    // Links of the reactor's list; null while not registered.
    PollHandler* next = nullptr;
    PollHandler* previous = nullptr;
    int descriptor = -1;
    std::uint32_t interest = 0;
    // The reactor's reference to the handler's block.
    WeakReference* weak = nullptr;
    // When the handler is told about an error unless something else happened first (monotonic
    // nanoseconds; 0: never).
    std::uint64_t deadline = 0;
    // The next pass tells the handler it is readable, whatever its descriptor says.
    bool readable_pending = false;
    // The broadcast that reached the handler last.
    std::uint32_t notified = 0;
};

class SocketReactor {
public:
    SocketReactor();
    SocketReactor(const SocketReactor&) = delete;
    SocketReactor& operator=(const SocketReactor&) = delete;
    // The list must be empty; a waker still held is detached and released.
    ~SocketReactor();

    // Room for `n` handlers in the active or the spare arrays, so that a poll pass never
    // allocates; eOutOfMemory.
    result_t Reserve(std::uint32_t n);
    // Adds the handler, reached from then on through its IWeakReferenceSource block (a handler
    // without one is never called); the reserve failure, or the result of waking the reactor.
    result_t Register(PollHandler* handler);
    // Removes a registered handler (nothing happens for one that is not); the wake result.
    result_t Unregister(PollHandler* handler);
    // One pass: rebuild the descriptor array when anything changed, poll (a negative time-out
    // waits without limit) and call the handlers that became ready. 1 when nothing was called,
    // 0 when a handler was called or the wait was interrupted by a signal, the mapped errno
    // when poll() failed.
    result_t PollOnce(std::int32_t timeout_ms);
    // Tells every registered handler once about an error (kPollError).
    void NotifyAll();
    // Reserve(n), then a new waker attached to this reactor, replacing (detaching) the previous
    // one. A construction failure is traced through `locator` (may be null).
    result_t CreateWaker(std::uint32_t n, IServiceLocator* locator);
    // Makes a blocked poll return; 0 when the reactor has no waker.
    result_t Wake();
    bool HasWaker() const;
    // The waker, taken out of the reactor (null when there is none); the caller detaches it.
    objptr_t<ReactorWaker> TakeWaker();

    // Sets or clears the read interest of a registered handler, then wakes the reactor and
    // returns that result.
    result_t SetReadInterest(PollHandler* handler, bool wanted);
    // Sets or clears the write interest of a handler (kPollWritable when its descriptor takes
    // bytes); wakes the reactor only when the interest changed: the wake result, else 0.
    result_t SetWriteInterest(PollHandler* handler, bool wanted);
    // From `deadline` on (monotonic nanoseconds; 0 clears it) the handler is told about an
    // error, unless the deadline is cleared or moved first. Wakes the reactor only for a
    // deadline earlier than the one it waits for: the wake result, else 0.
    result_t SetDeadline(PollHandler* handler, std::uint64_t deadline);
    // A deadline of the handler that has not been told yet: its error event, once it comes, is
    // another error.
    bool DeadlinePending(const PollHandler* handler);
    // The next pass tells the handler it is readable, also without input on its descriptor;
    // the wake result.
    result_t MarkReadable(PollHandler* handler);

    // True on the thread that runs this reactor's handlers, while it runs them: what such a
    // handler waits for may need that very thread to poll again.
    bool DispatchesHere() const;

    // CLOCK_MONOTONIC in nanoseconds, the clock of the deadlines; 0 when it cannot be read.
    static std::uint64_t Now();

private:
    // One entry of the handler array, parallel to the descriptor array.
    struct Snapshot {
        objptr_t<WeakReference> weak;
        // Only read while `weak` gives the living object.
        PollHandler* entry = nullptr;
    };

    bool IsRegistered(const PollHandler* handler) const
    {
        return handler->next != nullptr;
    }
    void Rebuild();
    // The time-out to poll with: the caller's, shortened by a pending handler or a deadline.
    std::int32_t EffectiveTimeout(std::int32_t timeout_ms, std::uint64_t now) const;
    // The flags of entry `i` of the last snapshot for the living handler (0: nothing to do),
    // counting a pending read and an expired deadline as taken.
    std::int32_t TakeFlags(std::uint32_t i, std::uint64_t now);
    void ClearTimers(PollHandler* handler);
    // Calls the handler with `flags`, marked as this reactor's dispatch.
    void Dispatch(IPollHandler* handler, std::int32_t flags);
    void MarkChanged() { changed_.exchange(1); }

    vector_t<pollfd> descriptors_;
    vector_t<Snapshot> handlers_;
    vector_t<pollfd> spare_descriptors_;
    vector_t<Snapshot> spare_handlers_;
    // The list's sentinel: next and previous point at itself while the list is empty.
    PollHandler head_{nullptr};
    std::uint32_t registered_count_ = 0;
    std::atomic<std::uint32_t> changed_{0};
    mutable std::recursive_mutex mutex_;
    std::uint32_t generation_ = 0;
    // Handlers with a read pending and with a deadline set.
    std::uint32_t pending_count_ = 0;
    std::uint32_t deadline_count_ = 0;
    objptr_t<ReactorWaker> waker_;
};

}  // namespace orx
