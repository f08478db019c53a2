/*
 * Runs one poll() pass at a time over a circular list of handlers. Registration and the interest
 * setters edit the list entries under the mutex and raise the changed flag; the next PollOnce
 * turns the list into two parallel arrays, polls them without the mutex, then locks each object
 * through its weak reference and calls it with the mutex released. A change that a blocked poll()
 * would miss is followed by Wake. generation_ tells a pass that its arrays were replaced during a
 * call, and the pending and deadline counts let a pass act without any descriptor event.
 */
#include "socket_reactor.h"

#include <cerrno>
#include <ctime>
#include <limits>
#include <utility>

#include "orx/exception_mapping.h"
#include "reactor_waker.h"

namespace orx {

namespace {

// The reactor whose handler runs on this thread (the innermost one).
thread_local const SocketReactor* dispatching_reactor = nullptr;

// Without interest the result is 0; poll() still reports errors and hang-ups for such an entry,
// because it sets those bits unasked.
short RequestedEvents(std::uint32_t interest)
{
    short events = 0;
    if (interest & kReadInterest)
        events |= poll_events::kRead;
    if (interest & kWriteInterest)
        events |= poll_events::kWrite;
    return events;
}

}  // namespace

SocketReactor::SocketReactor()
{
    head_.next = &head_;
    head_.previous = &head_;
}

SocketReactor::~SocketReactor()
{
    objptr_t<ReactorWaker> waker = TakeWaker();
    if (waker)
        waker->Detach();
}

std::uint64_t SocketReactor::Now()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

result_t SocketReactor::Reserve(std::uint32_t n)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return CallGuarded([&] {
        // The active arrays may be in use by poll() on another thread, so only the spare ones grow
        // here; Rebuild swaps them in on the polling thread.
        if (n > descriptors_.capacity() && n > spare_descriptors_.capacity())
            spare_descriptors_.reserve(n);
        if (n > handlers_.capacity() && n > spare_handlers_.capacity())
            spare_handlers_.reserve(n);
        return sOk;
    });
}

result_t SocketReactor::Register(PollHandler* handler)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (IsRegistered(handler))
            return sOk;
        // Reserved before anything is changed: a failure leaves the handler unregistered and the
        // list as it was.
        const result_t reserved = Reserve(registered_count_ + 1);
        if (Failed(reserved))
            return reserved;
        if (handler->weak) {
            handler->weak->Release();
            handler->weak = nullptr;
        }
        void* source = nullptr;
        if (Succeeded(handler->handler->QueryInterface(IWeakReferenceSource::interface_id,
                                                       &source)) &&
            source) {
            auto* facet = static_cast<IWeakReferenceSource*>(source);
            // The entry keeps only the weak reference, so being registered does not keep the
            // object alive.
            facet->GetWeakReference(&handler->weak);
            facet->Release();
        }
        handler->previous = head_.previous;
        handler->next = &head_;
        head_.previous->next = handler;
        head_.previous = handler;
        ++registered_count_;
    }
    MarkChanged();
    return Wake();
}

result_t SocketReactor::Unregister(PollHandler* handler)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!IsRegistered(handler))
            return sOk;
        if (handler->weak) {
            handler->weak->Release();
            handler->weak = nullptr;
        }
        // Counts left behind by a handler that is gone would make later passes poll without
        // waiting or look for a deadline that no entry has.
        ClearTimers(handler);
        handler->previous->next = handler->next;
        handler->next->previous = handler->previous;
        // A null next is what IsRegistered tests, so a second Unregister does nothing.
        handler->next = nullptr;
        handler->previous = nullptr;
        --registered_count_;
    }
    MarkChanged();
    return Wake();
}

void SocketReactor::ClearTimers(PollHandler* handler)
{
    if (handler->readable_pending) {
        handler->readable_pending = false;
        --pending_count_;
    }
    if (handler->deadline != 0) {
        handler->deadline = 0;
        --deadline_count_;
    }
}

void SocketReactor::Rebuild()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    descriptors_.clear();
    handlers_.clear();
    const std::uint32_t n = registered_count_;
    // Registration reserved room for n in one of the two arrays of each pair.
    if (descriptors_.capacity() < n)
        descriptors_.swap(spare_descriptors_);
    if (handlers_.capacity() < n)
        handlers_.swap(spare_handlers_);
    descriptors_.resize(n);
    handlers_.resize(n);
    std::uint32_t i = 0;
    // Entry i of both arrays stands for the same handler. The weak reference is stored beside the
    // raw entry pointer because the object may be destroyed before the pass reaches it.
    for (PollHandler* handler = head_.next; handler != &head_; handler = handler->next, ++i) {
        descriptors_[i] = pollfd{handler->descriptor, RequestedEvents(handler->interest), 0};
        handlers_[i].weak = objptr_t<WeakReference>(handler->weak);
        handlers_[i].entry = handler;
    }
    // A dispatch pass that released the mutex for a handler call must not go on with the
    // arrays rebuilt under it.
    ++generation_;
}

std::int32_t SocketReactor::EffectiveTimeout(std::int32_t timeout_ms, std::uint64_t now) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (pending_count_ != 0)
        return 0;
    if (deadline_count_ == 0)
        return timeout_ms;
    std::uint64_t nearest = std::numeric_limits<std::uint64_t>::max();
    for (const PollHandler* handler = head_.next; handler != &head_; handler = handler->next) {
        if (handler->deadline != 0 && handler->deadline < nearest)
            nearest = handler->deadline;
    }
    if (nearest <= now)
        return 0;
    // Rounded up, so that the wait does not end just before the deadline.
    const std::uint64_t wait_ms = (nearest - now + 999999) / 1000000;
    // The caller's time-out stands when it is no longer than the wait for the deadline. With the
    // nearest deadline 2500000 ns ahead, wait_ms is 3: a time-out of 2 stays 2, while 10 or -1
    // becomes 3.
    if (timeout_ms >= 0 && static_cast<std::uint64_t>(timeout_ms) <= wait_ms)
        return timeout_ms;
    return wait_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(wait_ms);
}

std::int32_t SocketReactor::TakeFlags(std::uint32_t i, std::uint64_t now)
{
    const short returned = descriptors_[i].revents;
    const short requested = descriptors_[i].events;
    std::int32_t flags = 0;
    if (returned & poll_events::kError)
        flags |= kPollError;
    if (returned & poll_events::kWrite)
        flags |= (requested & poll_events::kWrite) ? kPollWritable : kPollError;
    if (returned & poll_events::kRead)
        flags |= (requested & poll_events::kRead) ? kPollReadable : kPollError;
    PollHandler* entry = handlers_[i].entry;
    // The handler may have been unregistered since the snapshot while its object lives on. Its
    // timers are cleared then, but descriptor flags still reach it, so a handler must bear a call
    // after Unregister.
    if (IsRegistered(entry)) {
        if (entry->readable_pending) {
            entry->readable_pending = false;
            --pending_count_;
            flags |= kPollReadable;
        }
        if (entry->deadline != 0 && entry->deadline <= now) {
            // Cleared as it is taken, so an expired deadline is told once; the next one needs
            // SetDeadline.
            entry->deadline = 0;
            --deadline_count_;
            flags |= kPollError;
        }
    }
    return flags;
}

result_t SocketReactor::PollOnce(std::int32_t timeout_ms)
{
    // The flag is cleared before the rebuild, so a change made meanwhile raises it again for the
    // next pass instead of being lost.
    if (changed_.exchange(0) != 0)
        Rebuild();

    const std::int32_t timeout = EffectiveTimeout(timeout_ms < 0 ? -1 : timeout_ms, Now());
    const auto n = static_cast<nfds_t>(handlers_.size());
    errno = 0;
    const int ready = poll(descriptors_.data(), n, timeout);
    if (ready < 0) {
        const int error = errno;
        return error == EINTR ? sOk : ErrnoToFailure(error);
    }

    std::unique_lock<std::recursive_mutex> lock(mutex_);
    // With no event, no pending read and no deadline, no entry can have flags, so the walk is
    // skipped.
    if (ready == 0 && pending_count_ == 0 && deadline_count_ == 0)
        return sFalse;
    // The pass gets a number of its own. A rebuild, a nested pass or a NotifyAll during a handler
    // call raises generation_ further, and the loop stops; descriptors not reached are reported
    // again by a later poll(), which is level-triggered.
    const std::uint32_t generation = ++generation_;
    const std::uint64_t now = Now();
    result_t result = sFalse;
    for (std::uint32_t i = 0; i < handlers_.size(); ++i) {
        objptr_t<IPollHandler> handler;
        if (!handlers_[i].weak ||
            handlers_[i].weak->Lock(IPollHandler::interface_id,
                                    reinterpret_cast<void**>(handler.Ref())) != sOk ||
            !handler)
            continue;
        const std::int32_t flags = TakeFlags(i, now);
        if (flags == 0)
            continue;
        lock.unlock();
        Dispatch(handler.get(), flags);
        // Given up before the mutex is taken again: this may be the last reference, and the
        // destructor then runs here and takes locks of its own.
        handler.reset();
        lock.lock();
        result = sOk;
        if (generation_ != generation)
            break;
    }
    return result;
}

void SocketReactor::NotifyAll()
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    const std::uint32_t broadcast = ++generation_;
    // After every call the walk starts again at the head: the call may have changed the list.
    // The stamp keeps each handler to one call.
    for (PollHandler* handler = head_.next; handler != &head_;) {
        if (handler->notified == broadcast) {
            handler = handler->next;
            continue;
        }
        // Stamped before the object is locked, so a dying handler is passed over once and the
        // restarted walk comes to an end.
        handler->notified = broadcast;
        objptr_t<IPollHandler> living;
        if (!handler->weak ||
            handler->weak->Lock(IPollHandler::interface_id,
                                reinterpret_cast<void**>(living.Ref())) != sOk ||
            !living) {
            handler = handler->next;
            continue;
        }
        lock.unlock();
        Dispatch(living.get(), kPollError);
        living.reset();
        lock.lock();
        handler = head_.next;
    }
}

void SocketReactor::Dispatch(IPollHandler* handler, std::int32_t flags)
{
    // The outer value is put back afterwards, because a handler may itself drive another reactor
    // on this thread.
    const SocketReactor* outer = std::exchange(dispatching_reactor, this);
    handler->OnPollEvent(flags);
    dispatching_reactor = outer;
}

bool SocketReactor::DispatchesHere() const { return dispatching_reactor == this; }

result_t SocketReactor::CreateWaker(std::uint32_t n, IServiceLocator* locator)
{
    const result_t reserved = Reserve(n);
    if (Failed(reserved))
        return reserved;
    WeaklyReferenced<ReactorWaker>* made = nullptr;
    const result_t result = MakeWeaklyReferenced<ReactorWaker>(locator, &made);
    if (Failed(result))
        return result;
    objptr_t<ReactorWaker> waker;
    *waker.Ref() = made;
    // Attached before it replaces the old waker, so a failure here leaves the reactor with the one
    // it had.
    const result_t attached = waker->Attach(this);
    if (Failed(attached))
        return attached;
    objptr_t<ReactorWaker> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        previous = std::move(waker_);
        waker_ = std::move(waker);
    }
    // A waker released while still registered would stay linked after it has gone.
    if (previous)
        previous->Detach();
    return sOk;
}

result_t SocketReactor::Wake()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Called under the mutex, so that TakeWaker or CreateWaker cannot take the waker away during
    // the call.
    return waker_ ? waker_->Wake() : sOk;
}

bool SocketReactor::HasWaker() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return static_cast<bool>(waker_);
}

objptr_t<ReactorWaker> SocketReactor::TakeWaker()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::move(waker_);
}

result_t SocketReactor::SetReadInterest(PollHandler* handler, bool wanted)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const std::uint32_t interest =
            wanted ? handler->interest | kReadInterest : handler->interest & ~kReadInterest;
        if (interest != handler->interest) {
            handler->interest = interest;
            MarkChanged();
        }
    }
    return Wake();
}

result_t SocketReactor::SetWriteInterest(PollHandler* handler, bool wanted)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const std::uint32_t interest =
            wanted ? handler->interest | kWriteInterest : handler->interest & ~kWriteInterest;
        // StreamConnection sets this after each queued write; without the early return each of
        // them would wake the polling thread for nothing.
        if (interest == handler->interest)
            return sOk;
        handler->interest = interest;
        MarkChanged();
    }
    return Wake();
}

result_t SocketReactor::SetDeadline(PollHandler* handler, std::uint64_t deadline)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!IsRegistered(handler))
            return eInvalidState;
        // The count follows only the steps between zero and non-zero. Moving a deadline from 500
        // to 800 leaves it alone and needs no wake: the poll ends at 500, finds nothing expired,
        // and the next pass waits for 800.
        const std::uint64_t previous = std::exchange(handler->deadline, deadline);
        if (previous == 0 && deadline != 0)
            ++deadline_count_;
        else if (previous != 0 && deadline == 0)
            --deadline_count_;
        // A poll that waits for an earlier deadline, or for none, looks again when it ends.
        if (deadline == 0 || (previous != 0 && deadline >= previous))
            return sOk;
    }
    return Wake();
}

bool SocketReactor::DeadlinePending(const PollHandler* handler)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return handler->deadline != 0;
}

result_t SocketReactor::MarkReadable(PollHandler* handler)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!IsRegistered(handler))
            return eInvalidState;
        // Counted once however often it is asked for before the pass; a non-zero count makes
        // EffectiveTimeout return 0.
        if (!handler->readable_pending) {
            handler->readable_pending = true;
            ++pending_count_;
        }
    }
    return Wake();
}

}  // namespace orx
