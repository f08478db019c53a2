#include "teardown_elsewhere.h"

#include <memory>
#include <thread>
#include <utility>

#include "orx/module_object_count.h"

namespace netloom {

void RunTeardownElsewhere(std::function<void()> teardown) noexcept
{
    auto* work = new (std::nothrow) std::function<void()>(std::move(teardown));
    if (!work)
        return;
    orx::IncrementModuleObjectCount();
    try {
        std::thread([work] {
            (*work)();
            delete work;
            orx::DecrementModuleObjectCount();
        }).detach();
    } catch (...) {
        // `work` stays allocated: destroying it would run the releases on this thread.
        orx::DecrementModuleObjectCount();
    }
}

}  // namespace netloom
