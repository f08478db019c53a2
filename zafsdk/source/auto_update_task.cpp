/*
 * Runs one database update as a pool task and turns whatever comes of it, new databases, no change
 * or an exception, into a single event for the host. RunTask starts from the failure code and
 * overwrites it only once the engine's update has returned, so the catch blocks need to supply no
 * more than a text. A thread-local flag, set for the length of the run, lets code reached from the
 * update or from the host's callback learn through RunsOnThisThread that it is on the task's own
 * thread.
 */
#include "zafsdk/source/auto_update_task.h"

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/sdk_event.h"
#include "zafsdk/source/tables/names.h"
#include "zafsdk/source/tables/result_mapping.h"

namespace zafsdk {
namespace {

thread_local bool runs_auto_update = false;

}  // namespace

AutoUpdateTask::AutoUpdateTask(orx::IServiceLocator* locator, std::uint32_t engine_handle,
                               const EventCallback& callback, Engine& engine, std::string source,
                               bool from_maker_servers)
    : Task(locator),
      engine_handle_(engine_handle),
      callback_(callback),
      engine_(engine),
      source_(std::move(source)),
      from_maker_servers_(from_maker_servers)
{
}

bool AutoUpdateTask::RunsOnThisThread()
{
    return runs_auto_update;
}

void AutoUpdateTask::RunTask()
{
    runs_auto_update = true;
    // Clears the flag on every way out, an exception included, and only after the callback has
    // returned; a pool thread left with it set would pass for an updating one in later tasks.
    struct Reset {
        ~Reset() { runs_auto_update = false; }
    } reset;
    ORX_TRACE(tracer(), orx::kTraceDebug)
        << "started auto update task from source: \"" << source_.c_str() << "\"";
    std::int32_t code = DATABASES_UPDATE_FAILED;
    std::string message;
    try {
        if (engine_.Update(source_, from_maker_servers_)) {
            code = DATABASES_UPDATED;
            message = "Database is successfully updated";
        } else {
            code = NOTHING_TO_UPDATE;
            message = "There are no changes to the database";
        }
    } catch (const orx::ResultCodeException& failure) {
        message = qd_sdk::ToUtf8String(update_result_text(failure.GetResult()));
    } catch (...) {
        orx::TraceExceptionWithLocator(locator(), "Auto update task error: ");
        message = "There was an error while updating database, check logs for details";
    }
    ORX_TRACE(tracer(), orx::kTraceInfo) << "Auto update result: ["
                                         << zaf_event_code_to_string(code) << "] "
                                         << message.c_str();
    SdkEvent event(code, message);
    // Without a callback the outcome is only in the trace.
    if (callback_.callback)
        callback_.Invoke(tracer(), engine_handle_, event);
}

}  // namespace zafsdk
