// The self-pipe of a reactor: a byte written to the pipe makes a blocked poll() of the reactor
// return. It is a handler of the reactor like the sockets, reached through its weak reference;
// its owner detaches it before letting it go, as it does not unregister itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipoll_handler.h"
#include "orx/interface_list.h"
#include "socket_reactor.h"
#include "weak_reference.h"

namespace orx {

class ReactorWaker : public IPollHandler, public IWeakReferenceSource, public WeakReferenceSlot {
public:
    using Interfaces = InterfaceList<IPollHandler, IWeakReferenceSource>;
    // One name for the counting of every facet (WeaklyReferenced implements it).
    std::uint32_t AddRef() override = 0;
    std::uint32_t Release() override = 0;
    result_t QueryInterface(iid_t iid, void** out) override = 0;

    // The byte written per wake.
    static constexpr char kWakeByte = 0x75;
    // Bytes drained per read.
    static constexpr std::uint32_t kDrainSize = 128;

    // Opens the pipe and registers with read interest in `reactor`; eInvalidArg for null, the
    // mapped errno of pipe(), or the registration's failure.
    result_t Attach(SocketReactor* reactor);
    // Unregisters from the reactor it is attached to and forgets it; the unregister result, 0
    // when not attached.
    result_t Detach();
    // One byte into the pipe: 0; eInvalidState before Attach; eNotReady for a short write; the
    // mapped errno otherwise (a full pipe, eInsufficientResources, still wakes the reactor).
    result_t Wake();

    result_t OnPollEvent(std::int32_t flags) override;
    result_t GetWeakReference(WeakReference** out) override { return HandOutWeakReference(out); }

    int read_descriptor() const { return read_end_; }
    int write_descriptor() const { return write_end_; }

protected:
    ReactorWaker();
    ~ReactorWaker();

private:
    PollHandler entry_;
    std::atomic<SocketReactor*> reactor_{nullptr};
    int write_end_ = -1;
    int read_end_ = -1;
    std::atomic<std::uint32_t> wakes_{0};
    // The count of wakes at the last drain.
    std::atomic<std::uint32_t> seen_{0};
};

}  // namespace orx
