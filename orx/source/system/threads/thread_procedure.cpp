/*
 * Drives one worker through its stay in a component. Run calls the site's Start once and then
 * loops on command_, which the site's callbacks set on the procedure passed to them. A finished
 * task leads to Next, and an idle wait ends in Woken, TimedOut or WaitFailed, so the site chooses
 * the steps and this code carries them out. A per-thread chain of frames records which sites the
 * thread works for. The event belongs to the procedure, but the wait node may pass to the site's
 * idle list.
 */
#include "thread_procedure.h"

#include <new>
#include <utility>

#include "condition_event.h"
#include "locator_holder.h"
#include "orx/ithread_context_generator.h"
#include "orx/itracer.h"
#include "orx/trace_message.h"
#include "pool_task_item.h"
#include "worker_site.h"
#include "worker_wait_node.h"

namespace orx {
namespace {

// About what an idle wait's sleep and its wake-up cost.
constexpr std::chrono::nanoseconds kLookForWork(20000);

}  // namespace

ThreadProcedure::ThreadProcedure(ITracer* tracer, IWorkerSite* site)
    : tracer_(tracer), site_(site), idle_look_(kLookForWork)
{
    if (tracer_)
        tracer_->AddRef();
}

ThreadProcedure::~ThreadProcedure()
{
    // The context value goes first and the tracer last, because SetContextGenerator traces when a
    // generator throws.
    SetContextGenerator(nullptr);
    if (task_)
        task_->Release();
    delete wait_node_;
    if (holder_)
        holder_->Release();
    if (tracer_)
        tracer_->Release();
}

void ThreadProcedure::TraceError(const char* text)
{
    ORX_TRACE(tracer_, kTraceError) << text;
}

namespace {

// The components that the calling thread works for, innermost first (a pool's worker runs
// inside a task of the thread manager), each with the item it runs (null between tasks).
struct WorkerFrame {
    const IWorkerSite* site;
    const PoolTaskItem* item;
    const WorkerFrame* outer;
};
thread_local const WorkerFrame* innermost_frame = nullptr;

// Searches outwards: inside a pool's task that itself runs within a task of the thread manager, a
// search for the manager's site passes the pool's frame and finds the manager's item.
const WorkerFrame* FrameOf(const IWorkerSite* site)
{
    for (const WorkerFrame* frame = innermost_frame; frame; frame = frame->outer) {
        if (frame->site == site)
            return frame;
    }
    return nullptr;
}

}  // namespace

const PoolTaskItem* TaskRunningHere(const IWorkerSite* site)
{
    const WorkerFrame* frame = FrameOf(site);
    return frame ? frame->item : nullptr;
}

bool WorksHere(const IWorkerSite* site) { return FrameOf(site) != nullptr; }

void ThreadProcedure::Run()
{
    // After a failure Next must not run: WorkerPoolCore::Start has then already given back the
    // counts of this start, and Next would release one again.
    if (Failed(site_->Start(*this))) {
        TraceError("Thread procedure of a new thread cannot be initialized.");
        site_ = nullptr;
        return;
    }
    // The frame lives on this stack, so it has to be unlinked before Run returns.
    WorkerFrame frame{site_, nullptr, innermost_frame};
    innermost_frame = &frame;
    for (bool working = true; working;) {
        switch (command_) {
        case kRunTask: {
            frame.item = task_;
            const result_t ran = task_->Run(context_value_);
            frame.item = nullptr;
            if (Failed(ran))
                TraceError("ThreadProcedure caught an exception from the runnable task");
            // A failed task does not end the worker. task_ stays set, because Next still has to
            // complete it for its waiters.
            command_ = kAskSite;
            break;
        }
        case kAskSite:
            site_->Next(*this);
            break;
        case kWaitUntimed:
        case kWaitTimed:
            WaitIdle();
            break;
        default:
            command_ = kLeave;
            working = false;
            break;
        }
    }
    innermost_frame = frame.outer;
    site_ = nullptr;
    // Before choosing kLeave the site freed the node or left it linked in its idle list, so only
    // the pointer is dropped here.
    wait_node_ = nullptr;
    wait_event_.reset();
    SetContextGenerator(nullptr);
}

void ThreadProcedure::WaitIdle()
{
    WorkerWaitNode* node = wait_node_;
    const bool timed = command_ == kWaitTimed;
    const LookBeforeSleep::Clock::time_point began = LookBeforeSleep::Clock::now();
    if (node)
        idle_look_.Look([node] { return node->state.load() != WorkerWaitNode::kWaiting; }, began);
    // Waits even if the look saw the claim: this consumes the auto-reset signal, and Woken may
    // register the same node again without clearing the event.
    const result_t result = timed ? wait_event_->WaitFor(idle_timeout_) : wait_event_->Wait();
    // Until the hand-over, which the claimer stamped, rather than until this thread ran again:
    // a wake-up's delay says nothing of how soon the work came.
    if (Succeeded(result) && node && node->state.load() == WorkerWaitNode::kHandedOver)
        idle_look_.Note(node->handed - began);
    else
        idle_look_.Note(LookBeforeSleep::Clock::now() - began);
    // WorkerPoolCore tells the last two apart: after a timeout a worker may leave only above the
    // keep-alive number, after a failed wait also below it.
    if (Succeeded(result))
        site_->Woken(node, *this);
    else if (timed && result == eOperationTimeout)
        site_->TimedOut(node, *this);
    else
        site_->WaitFailed(node, *this);
}

result_t ThreadProcedure::SetContextGenerator(IThreadContextGenerator* generator)
{
    if (generator == generator_)
        return sOk;
    try {
        result_t destroyed = sOk;
        // 0 stands for no value, so a generator that created 0 gets no Destroy call. A nonzero
        // value implies that generator_ is set.
        if (context_value_ != 0) {
            destroyed = generator_->Destroy(context_value_);
            context_value_ = 0;
        }
        if (generator_) {
            generator_->Release();
            generator_ = nullptr;
        }
        // If Destroy returned a failure, the old generator is gone all the same and the new one is
        // not installed.
        if (!generator || Failed(destroyed))
            return destroyed;
        std::int32_t value = 0;
        const result_t created = generator->Create(&value);
        if (Failed(created))
            return created;
        context_value_ = value;
        generator->AddRef();
        generator_ = generator;
        return sOk;
    } catch (...) {
        TraceError("ThreadProcedure cannot install new context generator for the thread");
        return eUnexpected;
    }
}

WorkerWaitNode* ThreadProcedure::PrepareWaitNode(LocatorHolder* holder)
{
    if (!holder_) {
        if (!holder)
            return nullptr;
        holder->AddRef();
        holder_ = holder;
    }
    if (!wait_event_ && Failed(ConditionEvent::Create(ConditionEvent::ResetMode::kAuto, &wait_event_)))
        return nullptr;
    // A signal left from an earlier wait would end the next one at once.
    wait_event_->Reset();
    if (!wait_node_) {
        wait_node_ = new (std::nothrow) WorkerWaitNode();
        if (!wait_node_)
            return nullptr;
    }
    wait_node_->event = wait_event_.get();
    wait_node_->state.store(WorkerWaitNode::kWaiting);
    return wait_node_;
}

void ThreadProcedure::CompleteTask()
{
    // Next also calls this before a worker's first task, when there is nothing to complete. It has
    // to precede set_task, which overwrites the pointer without releasing the item.
    if (PoolTaskItem* finished = std::exchange(task_, nullptr)) {
        finished->Complete();
        finished->Release();
    }
}

void ThreadProcedure::FreeWaitNode()
{
    delete wait_node_;
    wait_node_ = nullptr;
}

}  // namespace orx
