// An outgoing call that waits for its answer in a transport connection's pending-call list.
#pragma once

#include <cstdint>

#include "orx/result_codes.h"
#include "orx/vector_fwd.h"

namespace orx {

class IRunnable;
class TransportConnectionCore;

class PendingCall {
public:
    PendingCall(TransportConnectionCore* core, std::uint64_t call_number)
        : core_(core), call_number_(call_number)
    {
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    // Under the core mutex: takes the outcome (the reply's contents may be exchanged with the
    // caller's, `reply` then holding what is to be freed); false when it did not (completed
    // already, or the outcome could not be delivered).
    virtual bool Complete(result_t code, vector_t<std::uint8_t>* reply) = 0;
    // Under the core mutex: a nested request to run on the caller's thread; false when not
    // taken.
    virtual bool PostTask(IRunnable* task) = 0;
    // Under the core mutex, when the connection closes (the call is off the list): true when
    // the call could not be completed there and Abandon is to finish it after the mutex.
    virtual bool CompleteOnClose() = 0;
    // Finishes a call that CompleteOnClose left; the call may be gone afterwards.
    virtual void Abandon() {}

    std::uint64_t call_number() const { return call_number_; }

protected:
    ~PendingCall() = default;
    // Under the core mutex: off the list, when it is still on it.
    void TakeOffList();

private:
    friend class TransportConnectionCore;

    TransportConnectionCore* const core_;
    const std::uint64_t call_number_;
    PendingCall* previous_ = nullptr;
    PendingCall* next_ = nullptr;
    bool linked_ = false;
};

}  // namespace orx
