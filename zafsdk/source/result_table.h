// The check results of the C interface in their handle table. A synchronous result belongs to
// the table from the moment its handle is given out until ZAF_DestroyCheckResult; an
// asynchronous one stays with its scan and is listed only while the host program's callback
// runs.
#pragma once

#include <cstdint>
#include <memory>

#include "zafsdk/source/check_result.h"
#include "zafsdk/source/tables/handle_tables.h"

namespace zafsdk {

// Lists a synchronous result, which the table owns from then on; returns its new handle.
std::uint32_t EnterCheckResult(std::unique_ptr<CheckResult> result);

// Removes and destroys the synchronous result under `handle`. XInvalidHandle for an unknown
// handle; an asynchronous result stays and is refused with ResultCodeException eNotSupported
// "There is no need to call ZAF_DestroyCheckResult for async check result".
void DestroyCheckResult(std::uint32_t handle);

// read(result) under the table's read lock; XInvalidHandle for an unknown handle.
template <class Read>
auto ReadCheckResult(std::uint32_t handle, Read&& read)
{
    return CheckResultTable.Read(handle, [&](const CheckResult& result) { return read(result); });
}

// An asynchronous result listed for the time of its callback: the listing gives it a handle,
// and its end takes the handle away again; the result itself stays with its owner.
class AsyncResultListing {
public:
    // Lock failures and lack of memory throw, and nothing is listed.
    explicit AsyncResultListing(CheckResult& result);
    AsyncResultListing(const AsyncResultListing&) = delete;
    AsyncResultListing& operator=(const AsyncResultListing&) = delete;
    ~AsyncResultListing();

    std::uint32_t handle() const { return handle_; }

private:
    std::uint32_t handle_;
};

}  // namespace zafsdk
