#include "all_done_signal.h"

namespace orx {

void AllDoneSignal::Notify(bool has_waiters)
{
    generation_.fetch_add(1);
    if (!has_waiters)
        return;
    // Taking the mutex orders the new generation before a waiter's test or after its wait began.
    { std::lock_guard<std::mutex> lock(mutex_); }
    ready_.notify_all();
}

}  // namespace orx
