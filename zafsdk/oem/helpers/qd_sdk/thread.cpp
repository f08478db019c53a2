#include "oem/helpers/thread.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "oem/helpers/event.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"

namespace qd_sdk {

// One block from the C heap, shared by the owner and the thread.
struct Thread::Record {
    explicit Record(Task* work) noexcept : task(work) {}

    // Set when the task has returned.
    Event ended;
    // Owned by the record until the thread has run it.
    Task* task;
    // 1 while both sides hold the record; each side exchanges it with 0 when it lets go, and
    // the one that finds 0 frees the record.
    std::atomic<std::int32_t> alive{1};
    pthread_t thread{};
    // Cleared when the thread is joined.
    std::int32_t joinable = 1;
};

void Thread::FreeRecord(Record* record) noexcept
{
    record->~Record();
    std::free(record);
}

orx::result_t Thread::Start(Task* task) noexcept
{
    if (!task)
        return orx::eInvalidArg;
    if (record_) {
        task->Destroy();
        return orx::eInvalidState;
    }
    void* memory = std::malloc(sizeof(Record));
    if (!memory) {
        task->Destroy();
        return orx::eOutOfMemory;
    }
    Record* record = new (memory) Record(task);
    const orx::result_t created = record->ended.Init();
    if (orx::Failed(created)) {
        FreeRecord(record);
        task->Destroy();
        return created;
    }
    const int error = pthread_create(&record->thread, nullptr, &Entry, record);
    if (error != 0) {
        task->Destroy();
        FreeRecord(record);
        return orx::ErrnoToResult(error);
    }
    record_ = record;
    return orx::sOk;
}

void* Thread::Entry(void* argument)
{
    auto* record = static_cast<Record*>(argument);
    // Nothing may leave a thread's start routine.
    const std::int32_t result = orx::CallGuarded([record] { return record->task->Run(); });
    record->task->Destroy();
    record->task = nullptr;
    try {
        record->ended.Set();
    } catch (...) {
    }
    if (record->alive.exchange(0) == 0)
        FreeRecord(record);
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

Thread::~Thread()
{
    if (!record_)
        return;
    if (record_->joinable)
        pthread_detach(record_->thread);
    if (record_->alive.exchange(0) == 0)
        FreeRecord(record_);
    record_ = nullptr;
}

void Thread::Join()
{
    if (!record_ || !record_->joinable)
        return;
    const int error = pthread_join(record_->thread, nullptr);
    record_->joinable = 0;
    const orx::result_t result = orx::ErrnoToResult(error);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(throw_site::kThread, throw_site::kThreadJoinLine,
                                              result);
}

}  // namespace qd_sdk
