// The scheduler core: receivers and their schedules, a one-shot timer kept armed for the
// nearest fire time, synchronous or pooled delivery, and the periodic save of the schedules
// into the persistent storage. It is handed out behind SchedulerFacade.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "orx/iallocator.h"
#include "orx/ipersistent_storage.h"
#include "orx/ischedule_processing.h"
#include "orx/ischedule_receiver.h"
#include "orx/iservice_locator.h"
#include "orx/istorage_serializer.h"
#include "orx/ithread_pool.h"
#include "orx/itimer.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx/schedule_types.h"
#include "orx/vector.h"
#include "schedule_receivers.h"
#include "schedule_set.h"

namespace orx::scheduler {

class SchedulerTimerTask;

// Makes the pool of the pooled delivery; traces and returns its failure.
using PoolMaker = result_t (*)(IServiceLocator* locator, ITracer* tracer,
                               objptr_t<IThreadPool>* out);

// A ThreadPool1 made through the threads' class switch: no thread kept, up to 64 at a time,
// idle threads leave at once.
result_t CreateSchedulerPool(IServiceLocator* locator, ITracer* tracer, objptr_t<IThreadPool>* out);

// A check failure of the scheduler: "scheduler_impl:<line>(<statement>),(<condition>) failed:
// result = 0x<code>", then the message when there is one, at level 300.
void TraceSchedulerCheckFailure(ITracer* tracer, int line, const char* statement, result_t result,
                                const char* message = nullptr,
                                const char* condition = "ORX_SUCCEEDED(_result)");

class SchedulerImpl final : public IScheduleProcessing {
public:
    // Memory from the locator's allocator, count 1, then Init; *out gets the core or stays null
    // and the failure is returned (traced as object creation traces it).
    static result_t Create(IServiceLocator* locator, SchedulerImpl** out,
                           PoolMaker pool_maker = &CreateSchedulerPool) noexcept;

    SchedulerImpl(const SchedulerImpl&) = delete;
    SchedulerImpl& operator=(const SchedulerImpl&) = delete;

    result_t AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver);
    result_t DetachReceiver(const ScheduleReceiverId& id);
    result_t GetReceivers(vector_t<ScheduleReceiverId>* out);
    result_t GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** out);
    result_t SetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                         const SerObjectPtrT<ScheduleBase>& schedule);
    result_t RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id);
    result_t GetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                         SerObjectPtrT<ScheduleBase>* out);
    result_t GetSchedules(const ScheduleReceiverId& id, vector_t<ScheduleDescriptor>* out);
    result_t StartScheduling();
    result_t StopScheduling();
    result_t PumpScheduleEvents();
    result_t Construct(const SchedulerSettings* settings);
    result_t SetSettings(const SchedulerSettings* settings);
    result_t GetSettings(SchedulerSettings* out);
    result_t GetNextFireTime(std::int64_t time, const ScheduleConditions* conditions,
                             std::int64_t* out);

    // The timer task's run, and the callback task's delivery with the timer update after it. A
    // last release during either on the same thread (a receiver letting the core go from its
    // delivery) leaves the destruction to the end of the run.
    void ProcessEventsByTimer();
    void DeliverOnPool(const FiredSchedule& item);

    // IScheduleProcessing: delivers one item (the callback tasks' run).
    void ProcessSchedule(const FiredSchedule& item) override;
    std::uint32_t AddRef() override;
    result_t QueryInterface(std::uint32_t iid, void** out) override;
    // The last release stops, saves and destroys the core.
    std::uint32_t Release() override;

    IAllocator* allocator() const { return allocator_.get(); }
    ITracer* tracer() const { return tracer_.get(); }
    IServiceLocator* locator() const { return locator_.get(); }

    // An item handed to the pool that was never delivered: a failed delivery.
    void ReportUndelivered(const FiredSchedule& item);

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    // The allocator is the one Create took from the locator.
    SchedulerImpl(IServiceLocator* locator, objptr_t<IAllocator> allocator,
                  PoolMaker pool_maker);
    ~SchedulerImpl();

    result_t Init();
    // The storage and the serializer the schedules are kept with; a missing one is traced with
    // the line given for it.
    result_t TakeStore(objptr_t<IPersistentStorage>* storage,
                       objptr_t<IStorageSerializer>* serializer, int storage_line,
                       int serializer_line);
    // Re-arms the timer for the nearest fire time; pumps what is due when allowed and the
    // scheduling is stopped.
    result_t UpdateTimer(bool allow_pump);
    result_t ArmTimer();
    result_t PumpSynchronously();
    result_t PumpWithPool();
    void SaveIfDue();
    void SaveSchedules();
    void FinalRelease() noexcept;
    // Stops, saves and destroys the core.
    void Destroy() noexcept;
    void PumpByTimer();
    template <class Body>
    void RunAndRelease(Body body) noexcept;
    void Deliver(const FiredSchedule& item);

    std::atomic<std::uint32_t> refs_{1};
    objptr_t<IAllocator> allocator_;
    objptr_t<ITracer> tracer_;
    objptr_t<IServiceLocator> locator_;
    const PoolMaker pool_maker_;

    std::recursive_mutex mutex_;
    bool running_ = false;
    objptr_t<ITimer> timer_;
    bool armed_ = false;
    objptr_t<SchedulerTimerTask> timer_task_;
    bool async_ = false;
    DateTime nearest_;
    DateTime next_save_;

    std::recursive_mutex pool_mutex_;
    objptr_t<IThreadPool> pool_;

    std::recursive_mutex pump_mutex_;
    // Pumps on the pump's own thread (from its timer update) return at once.
    int pump_depth_ = 0;

    ScheduleSet schedules_;
    ScheduleReceivers receivers_;
};

}  // namespace orx::scheduler
