// A real thread manager for tests: made through the threads' class switch with a test locator
// and served by that locator, under the ids the root locator serves it by, until it is stopped.
#pragma once

#include <cstdint>

#include "orx/ithread_manager.h"
#include "orx/objptr.h"
#include "orx_test/scriptable_locator.h"

namespace orx_test {

class ThreadManagerService {
public:
    explicit ThreadManagerService(ScriptableLocator& locator) : locator_(locator) {}
    ThreadManagerService(const ThreadManagerService&) = delete;
    ThreadManagerService& operator=(const ThreadManagerService&) = delete;
    ~ThreadManagerService() { Stop(); }

    // Makes, initialises and provides the manager; false (with a test failure) when a step fails.
    bool Start(std::uint32_t maximum_threads = 64, std::uint32_t idle_timeout = 60000);
    // Shuts the manager down, withdraws it from the locator and lets it go; nothing when it
    // does not run.
    void Stop();

    orx::IThreadManager* manager() const { return manager_.get(); }

private:
    ScriptableLocator& locator_;
    orx::objptr_t<orx::IThreadManager> manager_;
};

}  // namespace orx_test
