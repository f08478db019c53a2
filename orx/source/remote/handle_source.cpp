/*
 * Increments before handing out, all under one mutex, so concurrent callers get different numbers
 * unless SetCounter moves the counter back.
 */
#include "handle_source.h"

namespace orx {

result_t HandleSource::NextHandle(std::uint64_t* out)
{
    if (!out)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *out = ++counter_;
    return sOk;
}

void HandleSource::SetCounter(std::uint64_t last)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    counter_ = last;
}

}  // namespace orx
