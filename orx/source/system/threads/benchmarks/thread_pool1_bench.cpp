// The hand-off of one task (add, run on a worker, wait for it) in the shared pool, beside the
// same work on a plain mutex-and-queue pool.
//
// Where the time goes in ThreadPool1: one heap task item per task; the pool mutex taken by the
// adder and again by the worker's next step; the hand-off to the most recently idle worker wakes
// that worker's own event (a futex wake and a context switch) instead of a shared condition; the
// waiter sleeps on the all-done condition until the worker gives the task's place back. The
// reference pool pays a queue node, one shared mutex for both sides and two condition variables.
// The harness case measures the loop, the runnable and the counters alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "orx/irunnable.h"
#include "orx/ishutdown.h"
#include "orx/ithread_manager.h"
#include "orx/ithread_manager_construct.h"
#include "orx/ithread_pool.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "threads_class_switch.h"

namespace {

constexpr std::uint32_t kWorkers = 4;

template <class I>
void** Out(orx::objptr_t<I>& pointer)
{
    return reinterpret_cast<void**>(pointer.Ref());
}

// The shared pool as the root locator sets it up, over a thread manager of its own.
class SharedPoolSetup {
public:
    SharedPoolSetup()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        orx::objptr_t<orx::IThreadManagerConstruct> construct = Create<orx::IThreadManagerConstruct>(0x88130F32);
        const orx::ThreadManagerSettings settings{10000000, 60000};
        construct->Init(&settings);
        construct->QueryInterface(orx::IThreadManager::interface_id, Out(manager_));
        locator_.Provide(orx::IThreadManager::service_id, manager_.get());
        pool_ = Create<orx::IThreadPool>(0x1B494082);
        orx::ThreadPoolParams params{};
        pool_->GetParams(&params);
        params.MinimumThreads = kWorkers;
        params.MaximumThreads = kWorkers;
        params.MaxIdleTimeout = 60000;
        pool_->Init(&params, nullptr);
    }
    ~SharedPoolSetup()
    {
        Shutdown(pool_.get());
        pool_ = nullptr;
        Shutdown(manager_.get());
        locator_.Forget(orx::IThreadManager::service_id);
        manager_ = nullptr;
    }

    orx::IThreadPool* pool() const { return pool_.get(); }

private:
    template <class I>
    orx::objptr_t<I> Create(orx::clsid_t class_id)
    {
        orx::objptr_t<orx::IObjectFactory> factory;
        orx::ThreadsGetObjectFactory(&locator_, class_id, factory.Ref());
        orx::objptr_t<I> object;
        factory->CreateInstance(&locator_, I::interface_id, Out(object));
        return object;
    }
    static void Shutdown(orx::IObject* object)
    {
        orx::objptr_t<orx::IShutdown> shutdown;
        object->QueryInterface(orx::IShutdown::interface_id, Out(shutdown));
        shutdown->Shutdown();
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    orx::objptr_t<orx::IThreadManager> manager_;
    orx::objptr_t<orx::IThreadPool> pool_;
};

// The work itself: nothing but a count, so that only the hand-off is measured. It lives on the
// stack; its count of references is not an owner's.
class NoOpRunnable final : public orx::IRunnable {
public:
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    orx::result_t QueryInterface(orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t Run(std::int32_t) override
    {
        runs_.fetch_add(1, std::memory_order_relaxed);
        return orx::sOk;
    }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<std::uint64_t> runs_{0};
};

// The reference: a fixed set of threads over one mutex-guarded queue.
class MutexQueuePool {
public:
    MutexQueuePool()
    {
        for (std::uint32_t i = 0; i < kWorkers; ++i)
            workers_.emplace_back([this] { Work(); });
    }
    ~MutexQueuePool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (auto& worker : workers_)
            worker.join();
    }

    void AddTask(orx::IRunnable* runnable)
    {
        runnable->AddRef();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(runnable);
            ++pending_;
        }
        work_.notify_one();
    }

    void WaitForAllTasks()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            orx::IRunnable* runnable = queue_.front();
            queue_.pop_front();
            lock.unlock();
            runnable->Run(0);
            runnable->Release();
            lock.lock();
            if (--pending_ == 0)
                done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<orx::IRunnable*> queue_;
    std::uint32_t pending_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

void Harness(benchmark::State& state)
{
    NoOpRunnable runnable;
    for (auto _ : state) {
        runnable.AddRef();
        runnable.Run(0);
        runnable.Release();
    }
    state.SetItemsProcessed(state.iterations());
}

template <class AddAndWait>
void HandOff(benchmark::State& state, AddAndWait add_and_wait)
{
    NoOpRunnable runnable;
    const auto batch = static_cast<int>(state.range(0));
    for (auto _ : state)
        add_and_wait(&runnable, batch);
    state.SetItemsProcessed(state.iterations() * batch);
}

void SharedPool(benchmark::State& state)
{
    SharedPoolSetup setup;
    HandOff(state, [&](orx::IRunnable* runnable, int batch) {
        for (int i = 0; i < batch; ++i)
            setup.pool()->AddTask(runnable, 0);
        setup.pool()->WaitForAllTasks();
    });
}

void MutexAndQueue(benchmark::State& state)
{
    MutexQueuePool pool;
    HandOff(state, [&](orx::IRunnable* runnable, int batch) {
        for (int i = 0; i < batch; ++i)
            pool.AddTask(runnable);
        pool.WaitForAllTasks();
    });
}

BENCHMARK(Harness);
// One task at a time (latency of the hand-off), then batches (throughput).
BENCHMARK(SharedPool)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(MutexAndQueue)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace
