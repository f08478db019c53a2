/*
 * Passes scheduler calls on to a core object and decides when that core may go. Each call runs
 * through Forward, which counts it in flight, refuses it with eInvalidState once shut-down has
 * begun, and turns exceptions into result codes. Shutdown closes the gate, waits for calls of
 * other threads and releases the core, or leaves the release to the last call out when it was
 * itself called from inside one. The counters work only in this order: a call counts itself before
 * it looks at the gate, and Shutdown closes the gate before it looks at the count.
 */
#include "scheduler_facade.h"

#include <chrono>
#include <thread>

#include "orx/exception_mapping.h"

namespace orx::scheduler {

namespace {

// Polls of the in-flight count between the pauses of Shutdown.
constexpr int kPollsPerRound = 1000;

// The guard calls under way on this thread, innermost first.
struct GuardCall {
    // Each record lives in the stack frame of its Forward call and is unlinked before that frame
    // ends.
    const SchedulerFacade* guard;
    GuardCall* outer;
};
thread_local GuardCall* innermost_call = nullptr;

// Calls of several guards can be nested on one thread, so each record is compared. For a chain of
// guards A, B, A the answer for A is 2.
std::uint32_t CallsOnThisThread(const SchedulerFacade* guard)
{
    std::uint32_t count = 0;
    for (const GuardCall* call = innermost_call; call; call = call->outer)
        count += call->guard == guard;
    return count;
}

}  // namespace

SchedulerFacade::SchedulerFacade(IServiceLocator* locator) : ObjectRootEx(locator) {}

SchedulerFacade::~SchedulerFacade() { ReleaseCore(); }

// The exchange hands the pointer to one caller only, so the core is released once although
// Shutdown, a leaving call and the destructor can all come here.
void SchedulerFacade::ReleaseCore() noexcept
{
    if (SchedulerImpl* core = core_.exchange(nullptr))
        core->Release();
}

template <class Operation>
result_t SchedulerFacade::Forward(Operation operation) noexcept
{
    // Counted in flight before the shut-down counter is read, so Shutdown waits for this call.
    calls_in_flight_.fetch_add(1);
    result_t result = eInvalidState;
    // Null until CreateInstance has stored the core, and null again after its release; both cases
    // are refused like a call after shut-down.
    SchedulerImpl* core = core_.load();
    if (shutdown_count_.load() == 0 && core) {
        GuardCall call{this, innermost_call};
        innermost_call = &call;
        result = CallGuarded([&] { return operation(*core); });
        innermost_call = call.outer;
    }
    // The old value 1 means that this call was the last one in flight. Refused calls are counted
    // too, so one of them may be the call that releases the core.
    if (calls_in_flight_.fetch_sub(1) == 1 && release_deferred_.load())
        ReleaseCore();
    return result;
}

result_t SchedulerFacade::Shutdown()
{
    // A second caller does not wait, so sFalse does not mean that the core is already gone.
    if (shutdown_count_.fetch_add(1) > 0)
        return sFalse;
    // The caller's own calls cannot end while it waits here.
    const std::uint32_t own = CallsOnThisThread(this);
    // With a receiver shutting down from inside a forwarded pump, own is 1 and the wait ends when
    // the count falls to 1; waiting for 0 would never end.
    while (calls_in_flight_.load() > own) {
        for (int i = 0; i < kPollsPerRound && calls_in_flight_.load() > own; ++i) {
        }
        if (calls_in_flight_.load() > own)
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    // Deliveries from the timer or the pool do not pass through Forward, so own is 0 there and the
    // core itself puts off its destruction.
    if (own == 0)
        ReleaseCore();
    else
        release_deferred_.store(true);
    return sOk;
}

result_t SchedulerFacade::AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver)
{
    return Forward([&](SchedulerImpl& core) { return core.AttachReceiver(id, receiver); });
}

result_t SchedulerFacade::DetachReceiver(const ScheduleReceiverId& id)
{
    return Forward([&](SchedulerImpl& core) { return core.DetachReceiver(id); });
}

result_t SchedulerFacade::GetReceivers(vector_t<ScheduleReceiverId>* out)
{
    return Forward([&](SchedulerImpl& core) { return core.GetReceivers(out); });
}

// When the call is refused, out is left untouched; the same holds for the other getters.
result_t SchedulerFacade::GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** out)
{
    return Forward([&](SchedulerImpl& core) { return core.GetReceiver(id, out); });
}

result_t SchedulerFacade::SetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                                      const SerObjectPtrT<ScheduleBase>& schedule)
{
    return Forward([&](SchedulerImpl& core) { return core.SetSchedule(id, schedule_id, schedule); });
}

result_t SchedulerFacade::RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id)
{
    return Forward([&](SchedulerImpl& core) { return core.RemoveSchedule(id, schedule_id); });
}

result_t SchedulerFacade::GetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                                      SerObjectPtrT<ScheduleBase>* out)
{
    return Forward([&](SchedulerImpl& core) { return core.GetSchedule(id, schedule_id, out); });
}

result_t SchedulerFacade::GetSchedules(const ScheduleReceiverId& id, vector_t<ScheduleDescriptor>* out)
{
    return Forward([&](SchedulerImpl& core) { return core.GetSchedules(id, out); });
}

result_t SchedulerFacade::StartScheduling()
{
    return Forward([](SchedulerImpl& core) { return core.StartScheduling(); });
}

result_t SchedulerFacade::StopScheduling()
{
    return Forward([](SchedulerImpl& core) { return core.StopScheduling(); });
}

// Without the pool, receivers run inside this call, which is how a Shutdown can find calls of its
// own thread.
result_t SchedulerFacade::PumpScheduleEvents()
{
    return Forward([](SchedulerImpl& core) { return core.PumpScheduleEvents(); });
}

result_t SchedulerFacade::Construct(const SchedulerSettings* settings)
{
    return Forward([&](SchedulerImpl& core) { return core.Construct(settings); });
}

result_t SchedulerFacade::SetSettings(const SchedulerSettings* settings)
{
    return Forward([&](SchedulerImpl& core) { return core.SetSettings(settings); });
}

result_t SchedulerFacade::GetSettings(SchedulerSettings* out)
{
    return Forward([&](SchedulerImpl& core) { return core.GetSettings(out); });
}

result_t SchedulerFacade::GetNextFireTime(std::int64_t time, const ScheduleConditions* conditions,
                                          std::int64_t* out)
{
    return Forward([&](SchedulerImpl& core) { return core.GetNextFireTime(time, conditions, out); });
}

}  // namespace orx::scheduler
