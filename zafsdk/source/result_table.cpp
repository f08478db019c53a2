/*
 * Moves check results in and out of the shared handle table, which owns synchronous results but
 * merely lists asynchronous ones.
 */
#include "zafsdk/source/result_table.h"

#include "orx/exception.h"

namespace zafsdk {
namespace {

constexpr const char* kResultTableSource = "result_table";

}  // namespace

std::uint32_t EnterCheckResult(std::unique_ptr<CheckResult> result)
{
    const std::uint32_t handle = CheckResultTable.Insert(result.get());
    // Let go only after Insert has returned: if it throws, the unique_ptr still frees the result.
    result.release();
    return handle;
}

void DestroyCheckResult(std::uint32_t handle)
{
    const std::unique_ptr<CheckResult> gone(CheckResultTable.Take(handle, [](CheckResult* listed) {
        if (!listed)
            throw XInvalidHandle();
        // The scan owns an asynchronous result, so taking it into `gone` would delete it twice.
        if (listed->kind() == CheckResult::Kind::kAsync)
            throw orx::ResultCodeException(kResultTableSource, __LINE__, orx::eNotSupported)
                << "There is no need to call ZAF_DestroyCheckResult for async check result";
    }));
}

AsyncResultListing::AsyncResultListing(CheckResult& result)
    : handle_(CheckResultTable.Insert(&result))
{
}

AsyncResultListing::~AsyncResultListing()
{
    // An exception leaving the destructor would end the process.
    try {
        CheckResultTable.Remove(handle_);
    } catch (...) {
        // The table's lock failed: nothing more can be done here.
    }
}

}  // namespace zafsdk
