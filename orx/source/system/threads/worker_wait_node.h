// The node through which an idle worker is found and handed work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "intrusive_list.h"

namespace orx {

class ConditionEvent;
class PoolTaskItem;

// A node belongs to one worker. Whoever pops a node from an idle list claims it when it is
// waiting; a node in any other state was withdrawn by its worker and is freed by the popper.
struct WorkerWaitNode : public IntrusiveListNode<WorkerWaitNode> {
    enum State : std::int32_t {
        kWithdrawn = 0,   // by its own worker, which left
        kWaiting = 1,     // in the idle list
        kClaimed = 2,     // popped by a party that is about to hand over work or wake it
        kHandedOver = 3,  // and signalled
    };

    WorkerWaitNode() = default;
    WorkerWaitNode(const WorkerWaitNode&) = delete;
    WorkerWaitNode& operator=(const WorkerWaitNode&) = delete;
    ~WorkerWaitNode();

    // The waiting worker's event (not owned).
    ConditionEvent* event = nullptr;
    // The item handed over (one reference), or null.
    PoolTaskItem* item = nullptr;
    // Woken to leave: the claimer already took the worker out of the thread count.
    bool dismissed = false;
    // When the claimer handed over (steady clock), for the worker's count of its idle time.
    std::chrono::steady_clock::time_point handed;
    std::atomic<std::int32_t> state{kWaiting};
};

using IdleList = IntrusiveList<WorkerWaitNode>;

// Under the component's mutex: pops idle nodes from the head (the most recently idle first)
// until one is claimed, freeing withdrawn ones; null when none is waiting.
WorkerWaitNode* ClaimIdleWorker(IdleList& idle);

// Under the component's mutex: claims up to `count` waiting workers, in a list of their own.
IdleList ClaimIdleWorkers(IdleList& idle, std::uint32_t count);

// After the mutex: hands `item` (may be null, with one reference added for the node) to the
// worker of a claimed node and wakes it. The node belongs to its worker again afterwards.
void WakeClaimedWorker(WorkerWaitNode* node, PoolTaskItem* item);

// The worker gives up its node at an idle time-out: false when a party claimed it first (the
// worker then waits for the wake-up that is sure to follow).
bool WithdrawWaitNode(WorkerWaitNode* node);

// Frees every node left in the list.
void FreeIdleList(IdleList& idle);

}  // namespace orx
