// Asynchronous scans: a scan task on the in-process engine's asynchronous-scan pool, registered
// under its scan id in the async-scan table, and the delivery of its result to the host
// program's callback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "oem/helpers/qd_sdk/thread_pool.h"
#include "orx/objptr.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/source/message_table.h"
#include "zafsdk/source/tables/engine_slots.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {

class Engine;
class Scanner;
class AsyncScanTask;
class ReputationFilteringStorage;

// The host's callback and its context, copied by value.
struct AsyncCallback {
    // Lists `result` in the check-result table for the time of the call, calls the callback
    // with the scan id, the status, the result's handle and the context, and takes the handle
    // away again. What the callback throws is traced and dropped.
    void Invoke(orx::ITracer* tracer, const std::string& prefix, std::uint32_t scan_id,
                CheckResult& result) const;

    zaf_async_callback_t callback = nullptr;
    void* context = nullptr;
};

// The entry of one scan id in the async-scan table. It names its engine by handle and
// generation, so that no later engine in the engine's slot (at whatever address) is taken for
// it. It does not count the task: the task's destructor takes the entry out under the table's
// write lock, and lookups take their own reference under the table's lock only while the task
// is still alive (never from 0), so a looked-up task can neither vanish during the call nor be
// confused with a newer one.
struct AsyncScanRegistration {
    EngineSlots::Handle engine;
    EngineSlots::Generation generation;
    AsyncScanTask* task;
};

// A looked-up scan: its engine and, while the task lives, a reference to it.
struct AsyncScanLookup {
    Engine* engine = nullptr;
    orx::objptr_t<AsyncScanTask> task;
};

// The registration of `scan_id` under the table's lock; XInvalidHandle for an unknown id, for
// one whose task is being destroyed and for one whose engine has left the engine table. The
// caller holds the engine table's lock.
AsyncScanLookup LookUpAsyncScan(std::uint32_t scan_id);

// Whether this thread runs an asynchronous scan of `engine` (or, with `scan_id`, that very
// scan): waiting there for the engine's scans would wait for the waiting thread itself.
bool RunsAsyncScanOf(const Engine& engine);
bool RunsAsyncScan(std::uint32_t scan_id);

class AsyncScanTask final : public qd_sdk::ThreadPool::Task {
public:
    // Holds the message through `message` until its callback has returned. With a store
    // (may be null), a clean message that the scanning engine wants checked again later is
    // held there: the callback reports QUARANTINED, and the scan id stays registered, without
    // the task, until the store's second callback.
    AsyncScanTask(orx::IServiceLocator* locator, Scanner& scanner, MessageLease message,
                  const AsyncCallback& callback, ReputationFilteringStorage* store = nullptr);

    // Registers the task (a new scan id) and queues it on `pool`. A refused task is taken out
    // of the table again, its message let go and the refusal thrown; the caller's reference
    // then destroys it. The caller holds the engine table's lock.
    static std::uint32_t Create(const orx::objptr_t<AsyncScanTask>& task, Engine& engine,
                                qd_sdk::ThreadPool& pool);

    std::uint32_t scan_id() const { return scan_id_; }
    const Engine* engine() const { return engine_; }

private:
    ~AsyncScanTask() override;
    void RunTask() override;
    void Scan(CheckResult& result);
    // After the first callback of a held scan, while the pool still holds the task: from now on
    // the registration names no task, and the scan is found as held. Before that it is found as
    // this task, so there is no moment in which a look-up finds neither.
    void HandOverToStore() noexcept;

    Scanner& scanner_;
    ReputationFilteringStorage* store_;
    // Empty once let go: after the run, or for a refused task.
    std::optional<MessageLease> message_;
    AsyncCallback callback_;
    Engine* engine_ = nullptr;
    std::uint32_t scan_id_ = 0;
    std::string prefix_;
    // A refused task was never registered for long: its destructor leaves the table alone.
    bool discarded_ = false;
    // The store holds the message: the registration outlives the task, which hands it over
    // at the end of its run.
    bool held_ = false;
};

}  // namespace zafsdk
