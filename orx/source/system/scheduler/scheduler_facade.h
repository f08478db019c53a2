// The scheduler as the class factory of class 0xA762E747 hands it out: a guard that forwards
// every call to the scheduler core and lets the core be shut down safely while calls are in
// flight.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/interface_list.h"
#include "orx/ischedule_calculator.h"
#include "orx/ischeduler.h"
#include "orx/ischeduler_construct.h"
#include "orx/ischeduler_settings.h"
#include "orx/ishutdown.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "scheduler_impl.h"

namespace orx::scheduler {

// The facade by the locator form (allocator, tracer and locator held), then the core made and
// initialised; a failure of either is traced and makes the creation fail.
class SchedulerFacadeCreation {
public:
    template <class T>
    static result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept;
};

class SchedulerFacade : public IScheduler,
                        public ISchedulerConstruct,
                        public ISchedulerSettings,
                        public IScheduleCalculator,
                        public IShutdown,
                        public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0xA762E747;
    using Interfaces = InterfaceList<IScheduler, ISchedulerSettings, IScheduleCalculator,
                                     ISchedulerConstruct, IShutdown>;
    using CreationPolicy = SchedulerFacadeCreation;

    result_t AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver) override;
    result_t DetachReceiver(const ScheduleReceiverId& id) override;
    result_t GetReceivers(vector_t<ScheduleReceiverId>* out) override;
    result_t GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** out) override;
    result_t SetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                         const SerObjectPtrT<ScheduleBase>& schedule) override;
    result_t RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id) override;
    result_t GetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                         SerObjectPtrT<ScheduleBase>* out) override;
    result_t GetSchedules(const ScheduleReceiverId& id, vector_t<ScheduleDescriptor>* out) override;
    result_t StartScheduling() override;
    result_t StopScheduling() override;
    result_t PumpScheduleEvents() override;
    result_t Construct(const SchedulerSettings* settings) override;
    result_t SetSettings(const SchedulerSettings* settings) override;
    result_t GetSettings(SchedulerSettings* out) override;
    result_t GetNextFireTime(std::int64_t time, const ScheduleConditions* conditions,
                             std::int64_t* out) override;
    // The once-only final release: waits until no call is in flight, then releases the core.
    // Later calls return sFalse at once. Called from inside calls of this guard on the same
    // thread (a receiver that shuts the scheduler from its delivery), it waits for the other
    // calls only, and the core goes when the outermost of the caller's own calls returns.
    result_t Shutdown() override;

protected:
    explicit SchedulerFacade(IServiceLocator* locator);
    ~SchedulerFacade();

private:
    friend class SchedulerFacadeCreation;

    template <class Operation>
    result_t Forward(Operation operation) noexcept;
    void ReleaseCore() noexcept;

    std::atomic<std::uint32_t> shutdown_count_{0};
    std::atomic<std::uint32_t> calls_in_flight_{0};
    // Set by a shut-down from inside a call: the last call to leave releases the core.
    std::atomic<bool> release_deferred_{false};
    std::atomic<SchedulerImpl*> core_{nullptr};
};

template <class T>
result_t SchedulerFacadeCreation::CreateInstance(IServiceLocator* locator, iid_t iid,
                                                 void** out) noexcept
{
    Object<T, LocatorObjectFactory>* facade = nullptr;
    result_t result = LocatorObjectFactory::Create<T>(locator, &facade);
    if (Failed(result))
        return result;
    SchedulerImpl* core = nullptr;
    result = SchedulerImpl::Create(locator, &core);
    if (Failed(result)) {
        orx::detail::TraceConstructionFailure(locator, result);
        facade->Release();
        return result;
    }
    facade->core_.store(core);
    return orx::detail::HandOut(facade, iid, out);
}

}  // namespace orx::scheduler
