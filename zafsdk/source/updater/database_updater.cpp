/*
 * Keeps what an update task reports until the caller reads it back: a status number becomes a
 * result code, a release date is stored as it came. The two visits don't depend on each other.
 */
#include "zafsdk/source/updater/database_updater.h"

#include <string>

#include "orx/objptr.h"
#include "orx/trace_message.h"
#include "zafsdk/source/updater/check_failure_trace.h"

namespace zafsdk {

DatabaseUpdater* DatabaseUpdater::Create(orx::IServiceLocator* locator)
{
    return orx::SimpleObjectFactory::New<DatabaseUpdater>(locator);
}

orx::result_t DatabaseUpdater::VisitStatus(const std::int32_t* status)
{
    if (!status)
        return orx::eInvalidArg;
    switch (*status) {
    case 0:
        result_ = orx::sOk;
        break;
    case 1:
    case 2:
        result_ = orx::sFalse;
        break;
    case -3:
    case -4:
    case -5:
        result_ = orx::eUnspecifiedError;
        break;
    case -6:
        result_ = orx::eBasesCorrupted;
        break;
    default:
        break;
    }
    // Tells only that the status was taken: for -6 the visit still returns sOk, and the failure
    // shows in result().
    return orx::sOk;
}

orx::result_t DatabaseUpdater::VisitReleaseDate(const std::int64_t* date)
{
    if (!date)
        return orx::eInvalidArg;
    orx::objptr_t<orx::ITracer> tracer;
    void* found = nullptr;
    const orx::result_t result =
        GetServiceLocator()->GetInterface(orx::ITracer::service_id, 0, &found);
    // A lookup that succeeds but yields no object counts as a failure too, with eNoInterface in
    // place of its success code.
    if (orx::Failed(result) || !found) {
        const orx::result_t failure = orx::Failed(result) ? result : orx::eNoInterface;
        TraceCheckFailure(GetTracer(),
                          {"source/updater/database_updater", 112,
                           "orx::GetInterface(GetServiceLocator(), tracer.Ref())", nullptr},
                          failure);
        return failure;
    }
    *tracer.Ref() = static_cast<orx::ITracer*>(found);
    ORX_TRACE(tracer.get(), orx::kTraceDebug)
        << "DatabaseUpdater: VisitReleaseDate: datetime is "
        << std::to_string(static_cast<std::uint64_t>(*date)).c_str();
    // Reached only once the tracer was found, so a failed lookup leaves the earlier date.
    release_date_ = *date;
    return orx::sOk;
}

}  // namespace zafsdk
