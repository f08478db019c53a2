/*
 * Moves an idle worker's node between its states by compare-exchange, so that when a popper claims
 * the node while its worker withdraws it, just one of them succeeds. A popper that loses frees the
 * node, and a worker that loses keeps it and waits for its event.
 */
#include "worker_wait_node.h"

#include "condition_event.h"
#include "pool_task_item.h"

namespace orx {

WorkerWaitNode::~WorkerWaitNode()
{
    if (item)
        item->Release();
}

WorkerWaitNode* ClaimIdleWorker(IdleList& idle)
{
    while (WorkerWaitNode* node = idle.PopFront()) {
        std::int32_t expected = WorkerWaitNode::kWaiting;
        if (node->state.compare_exchange_strong(expected, WorkerWaitNode::kClaimed))
            return node;
        delete node;
    }
    return nullptr;
}

IdleList ClaimIdleWorkers(IdleList& idle, std::uint32_t count)
{
    IdleList claimed;
    for (; count != 0; --count) {
        // Withdrawn nodes are freed on the way and do not count, so the result is shorter than
        // `count` when the waiting workers run out.
        WorkerWaitNode* node = ClaimIdleWorker(idle);
        if (!node)
            break;
        claimed.PushBack(node);
    }
    return claimed;
}

void WakeClaimedWorker(WorkerWaitNode* node, PoolTaskItem* item)
{
    // Once the event is set the worker may free the node and the event.
    ConditionEvent* event = node->event;
    if (item) {
        item->AddRef();
        node->item = item;
    }
    // Item and time are stored before the state changes and the event is set, so that the woken
    // worker finds both.
    node->handed = std::chrono::steady_clock::now();
    std::int32_t expected = WorkerWaitNode::kClaimed;
    if (node->state.compare_exchange_strong(expected, WorkerWaitNode::kHandedOver))
        event->Set();
}

bool WithdrawWaitNode(WorkerWaitNode* node)
{
    std::int32_t expected = WorkerWaitNode::kWaiting;
    return node->state.compare_exchange_strong(expected, WorkerWaitNode::kWithdrawn);
}

void FreeIdleList(IdleList& idle)
{
    while (WorkerWaitNode* node = idle.PopFront())
        delete node;
}

}  // namespace orx
