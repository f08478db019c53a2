/*
 * Holds threads in Wait until Open is called or the time limit passes; the flag also lets through
 * threads arriving after the notification.
 */
#include "orx_test/gate.h"

namespace orx_test {

void Gate::Open()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool Gate::is_open() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool Gate::Wait() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return opened_.wait_for(lock, kGenerousWait, [this] { return open_; });
}

}  // namespace orx_test
