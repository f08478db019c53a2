/*
 * Keeps check results in the shared handle table, changing it only under its write lock.
 * EnterCheckResult hands a result over to the table until DestroyCheckResult takes it out, while
 * AsyncResultListing lists a result it does not own for just its own lifetime.
 */
#include "zafsdk/source/api/result_table.h"

#include "orx/exception.h"

namespace zafsdk {
namespace {

constexpr const char* kSource = "result_table";

std::uint32_t List(CheckResult* result)
{
    qd_sdk::WriteLock guard(CheckResultTable.lock);
    return CheckResultTable.table.Insert(result);
}

}  // namespace

std::uint32_t EnterCheckResult(std::unique_ptr<CheckResult> result)
{
    const std::uint32_t handle = List(result.get());
    // Ownership is given up only after the insert succeeded, so a throwing insert still frees the
    // result.
    result.release();
    return handle;
}

void DestroyCheckResult(std::uint32_t handle)
{
    // Declared before the guard, so the result is destroyed after the lock is released.
    std::unique_ptr<CheckResult> gone;
    qd_sdk::WriteLock guard(CheckResultTable.lock);
    if (CheckResultTable.table.Find(handle)->kind() == CheckResult::Kind::kAsync)
        throw orx::ResultCodeException(kSource, __LINE__, orx::eNotSupported)
            << "There is no need to call ZAF_DestroyCheckResult for async check result";
    gone.reset(CheckResultTable.table.Take(handle));
}

AsyncResultListing::AsyncResultListing(CheckResult& result) : handle_(List(&result)) {}

AsyncResultListing::~AsyncResultListing()
{
    try {
        qd_sdk::WriteLock guard(CheckResultTable.lock);
        CheckResultTable.table.Remove(handle_);
    } catch (...) {
        // The table's lock failed: nothing more can be done here.
    }
}

}  // namespace zafsdk
