// The SDK's owner of one private framework thread pool (ThreadPool1), and the base of the tasks
// that run on such a pool.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iallocator.h"
#include "orx/irunnable.h"
#include "orx/iservice_locator.h"
#include "orx/ithread_pool.h"
#include "orx/itracer.h"
#include "orx/objptr.h"

namespace qd_sdk {

// Every failing result of the pool throws CheckResultFailedException (source
// "oem/helpers/qd_sdk/thread_pool") with the pool's code; the lines are those of the
// operations below. The pool does its own locking: every operation may be called on any thread.
class ThreadPool {
public:
    // The three parameters that the SDK sets; the others keep the pool's own values.
    struct Settings {
        std::uint32_t TasksQueueMaxLen = 0x1000000;
        std::uint32_t MaximumThreads = 0x1000000;
        // Milliseconds.
        std::uint32_t MaxIdleTimeout = 1000;
    };

    // The base of an SDK task: a counted IRunnable whose run is the derived task's RunTask,
    // which never lets an exception reach the pool (it is traced at level 300 with the prefix
    // "Error in thread pool task: "). A task starts with the count 0: the pool's reference is
    // its first, and the last Release destroys it. It counts as a live object of the SDK.
    class Task : public orx::IRunnable {
    public:
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;

        std::uint32_t AddRef() override;
        std::uint32_t Release() override;
        // A reference only while another one is still held: false once the count has reached 0
        // (the task is being destroyed), for lookups that must never revive a task.
        bool TryAddRef();
        // 0 and IRunnable give the task with one more reference; any other id eNoInterface.
        orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
        // RunTask, with whatever it throws traced; returns 0.
        orx::result_t Run(std::int32_t context) override;

    protected:
        // Takes the locator's allocator and tracer (a missing one throws GetInterfaceException
        // with its id) and a reference on the locator.
        explicit Task(orx::IServiceLocator* locator);
        // Releases the locator, the tracer and the allocator, in this order.
        virtual ~Task();

        // The task's work, on a pool thread.
        virtual void RunTask() = 0;

        orx::IAllocator* allocator() const { return allocator_.get(); }
        orx::ITracer* tracer() const { return tracer_.get(); }
        orx::IServiceLocator* locator() const { return locator_.get(); }

    private:
        orx::objptr_t<orx::IAllocator> allocator_;
        orx::objptr_t<orx::ITracer> tracer_;
        orx::objptr_t<orx::IServiceLocator> locator_;
        std::atomic<std::uint32_t> count_{0};
    };

    // Creates the pool through the locator's factory registry (line 54), starts it (line 55) and
    // applies `settings` as SetSettings does.
    ThreadPool(orx::IServiceLocator* locator, const Settings& settings);
    // The same with the default settings.
    explicit ThreadPool(orx::IServiceLocator* locator);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Releases the pool, which stops when its last reference goes; neither waits for nor cancels
    // tasks: owners call CancelAllTasks or WaitForAllTasks first when they need to.
    ~ThreadPool();

    // Reads the pool's parameters (line 61), replaces the three settings and writes them back
    // (line 65, "Error changing thread pool settings": MaximumThreads must be 1 to 0x1000000 and
    // TasksQueueMaxLen at most 0x1000000).
    void SetSettings(const Settings& settings);
    // Queues the task (line 78, "Error adding new task to thread pool": eInsufficientResources
    // when the queue is full, and then the pool holds no reference to the task).
    orx::result_t AddTask(orx::IRunnable* task, std::int32_t priority);
    orx::result_t WaitTask(orx::IRunnable* task);        // line 83
    orx::result_t CancelTask(orx::IRunnable* task);      // line 88
    orx::result_t WaitForAllTasks();                     // line 93
    orx::result_t CancelAllTasks();                      // line 98

private:
    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::IThreadPool> pool_;
};

}  // namespace qd_sdk
