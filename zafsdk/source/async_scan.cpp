/*
 * Runs message scans on a thread pool and delivers their results to the host's callback. Create
 * enters a task in the async-scan table, which yields its scan id, and only then queues it;
 * RunTask scans, calls back and lets the message go. Look-ups go through the same table and take
 * their own reference to the task. The task's destructor normally removes the entry, but a scan
 * held by the store leaves it behind with its task pointer cleared. A thread-local marker lets
 * code called from the callback find out which scan its own thread is running.
 */
#include "zafsdk/source/async_scan.h"

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/message_table.h"
#include "zafsdk/source/quarantine.h"
#include "zafsdk/source/result_table.h"
#include "zafsdk/source/scanner.h"
#include "zafsdk/source/tables/check_result_trace.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tables/names.h"
#include "zafsdk/source/tables/result_mapping.h"

namespace zafsdk {
namespace {

// The scan that this thread runs now, if any.
thread_local const AsyncScanTask* current_scan = nullptr;

// Restores the previous marker instead of clearing it, so nested markers on one thread unwind
// correctly. A copy would restore a second time, hence no copying.
class CurrentScan {
public:
    explicit CurrentScan(const AsyncScanTask* task) : previous_(current_scan)
    {
        current_scan = task;
    }
    CurrentScan(const CurrentScan&) = delete;
    CurrentScan& operator=(const CurrentScan&) = delete;
    ~CurrentScan() { current_scan = previous_; }

private:
    const AsyncScanTask* previous_;
};

}  // namespace

void AsyncCallback::Invoke(orx::ITracer* tracer, const std::string& prefix,
                           std::uint32_t scan_id, CheckResult& result) const
{
    // The result's handle is valid only while this object lives, so the host cannot use it after
    // its callback has returned.
    AsyncResultListing listing(result);
    ORX_TRACE(tracer, orx::kTraceDebug) << prefix.c_str() << ": calling user async callback, status: "
                                        << zaf_status_to_string(result.status);
    try {
        callback(scan_id, static_cast<_zaf_status_t>(result.status), listing.handle(), context);
    } catch (...) {
        const std::string text = prefix + ": exception from async callback: ";
        orx::TraceCurrentException(tracer, orx::kTraceError, text.c_str());
    }
    ORX_TRACE(tracer, orx::kTraceDebug) << prefix.c_str() << ": calling async callback: done";
}

AsyncScanLookup LookUpAsyncScan(std::uint32_t scan_id)
{
    // Shared is enough: the registration goes only under the exclusive lock, and the task's
    // count is raised atomically.
    return AsyncScanTable.Read(scan_id, [](const AsyncScanRegistration& registration) {
        // An engine out of the engine table is being shut down: its scans are not reached again.
        Engine* engine = EngineTable.table.Lookup(registration.engine, registration.generation);
        if (!engine)
            throw XInvalidHandle();
        AsyncScanLookup lookup;
        lookup.engine = engine;
        // A null task marks a scan held by the store: the look-up succeeds with the engine alone.
        if (registration.task) {
            // This fails once the count has reached 0, when the destructor is about to remove the
            // entry. The count is raised before the pointer is stored, so that a failed look-up
            // releases nothing it did not take.
            if (!registration.task->TryAddRef())
                throw XInvalidHandle();
            *lookup.task.Ref() = registration.task;
        }
        return lookup;
    });
}

bool RunsAsyncScanOf(const Engine& engine)
{
    // Speaks only for the calling thread: a scan of the same engine on another pool thread gives
    // false.
    return current_scan && current_scan->engine() == &engine;
}

bool RunsAsyncScan(std::uint32_t scan_id)
{
    return current_scan && current_scan->scan_id() == scan_id;
}

AsyncScanTask::AsyncScanTask(orx::IServiceLocator* locator, Scanner& scanner,
                             MessageLease message, const AsyncCallback& callback,
                             ReputationFilteringStorage* store)
    : Task(locator),
      scanner_(scanner),
      store_(store),
      message_(std::move(message)),
      callback_(callback)
{
}

std::uint32_t AsyncScanTask::Create(const orx::objptr_t<AsyncScanTask>& task, Engine& engine,
                                    qd_sdk::ThreadPool& pool)
{
    {
        const EngineSlots::Handle handle = engine.handle();
        // The unique_ptr frees the entry if Insert throws. After a successful Insert the table's
        // pointer is the owning one, and whoever calls Remove deletes the entry.
        auto registration = std::make_unique<AsyncScanRegistration>(AsyncScanRegistration{
            handle, EngineTable.table.GenerationOf(handle), task.get()});
        task->scan_id_ = AsyncScanTable.Insert(registration.get());
        registration.release();
        // The engine and the prefix must be set before AddTask, because a pool thread may start
        // the task at once.
        task->engine_ = &engine;
    }
    task->prefix_ = "Async scan #" + std::to_string(task->scan_id_);
    try {
        pool.AddTask(task.get(), 0);
    } catch (...) {
        // Set before the removal, so that the destructor does not remove the same id a second
        // time.
        task->discarded_ = true;
        delete AsyncScanTable.Remove(task->scan_id_);
        task->message_.reset();
        throw;
    }
    // The task may already have run by now, so the callback can see the id before the caller gets
    // it. The caller's reference keeps the field readable.
    return task->scan_id_;
}

void AsyncScanTask::RunTask()
{
    // Declared first and so destroyed last: the marker covers the scan, the callback and the
    // hand-over to the store.
    CurrentScan marker(this);
    ORX_TRACE(tracer(), orx::kTraceInfo) << prefix_.c_str() << ": starting";
    CheckResult result(CheckResult::Kind::kAsync);
    Scan(result);
    // The second callback of a held message waits for the first to return, however it ends.
    struct FirstCallbackDone {
        ~FirstCallbackDone()
        {
            if (task.held_) {
                // The entry must stop naming this task before the store learns that the first
                // callback is over, since the second callback may follow from then on.
                task.HandOverToStore();
                task.store_->FirstCallbackDone(task.scan_id_);
            }
        }
        AsyncScanTask& task;
    } first_callback_done{*this};
    callback_.Invoke(tracer(), prefix_, scan_id_, result);
    // Let go here and not in the destructor, because a look-up's reference can keep the task alive
    // long after its run.
    message_.reset();
}

// A failure while preparing or scanning becomes status ERROR with a mapped error code, so the
// callback still gets a result.
void AsyncScanTask::Scan(CheckResult& result)
{
    try {
        const MessageEnvelope envelope = message_->source().Prepare(tracer());
        ORX_TRACE(tracer(), orx::kTraceInfo)
            << prefix_.c_str() << ": scanning message, md5=" << envelope.md5.c_str();
        std::uint8_t hold_mark = 0;
        // Without a reputation-filtering store nothing can be held.
        scanner_.DoScan(envelope, result, hold_mark, store_ != nullptr);
        // Store is asked last, and only for a marked NOT_SPAM result. If it declines, the result
        // stays NOT_SPAM and the task remains responsible for its id.
        if (store_ && hold_mark && result.status == NOT_SPAM &&
            store_->Store(scan_id_, envelope, callback_)) {
            held_ = true;
            result.status = QUARANTINED;
        }
    } catch (...) {
        const std::string text = prefix_ + ": ";
        result.error = result_to_zaf_error(
            orx::TraceCurrentException(tracer(), orx::kTraceError, text.c_str()));
        result.status = ERROR;
        ORX_TRACE(tracer(), orx::kTraceWarning)
            << prefix_.c_str() << ": error: " << zaf_error_to_string(result.error);
    }
    trace_check_result(scan_id_, tracer(), result.TraceView());
}

// Runs from a destructor in RunTask, where an escaping exception would end the process; hence
// noexcept and the catch-all.
void AsyncScanTask::HandOverToStore() noexcept
{
    try {
        AsyncScanTable.Change(scan_id_, [](AsyncScanRegistration& registration) {
            registration.task = nullptr;
        });
    } catch (const XInvalidHandle&) {
        // Cancelled during the first callback: the store has released the id already.
    } catch (...) {
        orx::TraceCurrentException(tracer(), orx::kTraceError,
                                   "Exception got handing a held scan to the store, ");
    }
}

AsyncScanTask::~AsyncScanTask()
{
    try {
        // A held scan's id is the store's, which releases it after the second callback.
        if (!held_ && !discarded_) {
            // Waits for the table's write lock while the members still exist, so a look-up reading
            // the entry meanwhile finds a count of 0 and not freed memory.
            delete AsyncScanTable.Remove(scan_id_);
            ORX_TRACE(tracer(), orx::kTraceDebug) << prefix_.c_str() << ": deregistered";
        }
    } catch (...) {
        orx::TraceCurrentException(tracer(), orx::kTraceError,
                                   "Exception got in AsyncScanTask destructor, ");
    }
}

}  // namespace zafsdk
