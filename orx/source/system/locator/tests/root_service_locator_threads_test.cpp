// Shutdown while other threads go on calling the locator: every call answers or is refused with
// eInvalidState, and nothing it read is released under it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "locator_fixture.h"
#include "orx/ithread_pool.h"
#include "orx_test/gate.h"

namespace {

using namespace locator_test;

TEST(RootServiceLocatorThreadsTest, ShutdownRacesWithLookupsAndProviderChanges)
{
    auto locator = MakeLocator();
    ASSERT_TRUE(locator);
    const orx::iid_t ids[] = {orx::ITracer::service_id, 0x7E948C48, orx::IThreadPool::service_id,
                              orx::IAllocator::service_id, kTimerServiceId, 0x0BADF00D};
    orx_test::Gate start;
    orx_test::Progress progress;
    int started = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    // Other threads' lookups hold references on a provider for a while: all outlive the threads.
    orx_test::ScriptableLocator providers[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            start.Wait();
            orx_test::ScriptableLocator& provider = providers[t];
            bool counted = false;
            for (unsigned i = t; !stop.load(); ++i) {
                void* out = nullptr;
                const orx::result_t result =
                    locator->GetInterface(ids[i % std::size(ids)], 0, &out);
                if (orx::Succeeded(result) && out)
                    static_cast<orx::IObject*>(out)->Release();
                else if (result != orx::eInvalidState && result != orx::eNoInterface)
                    ++unexpected;
                const orx::result_t added = locator->AddServiceProvider(&provider);
                if (added == orx::sOk)
                    locator->RemoveServiceProvider(&provider);
                else if (added != orx::eInvalidState)
                    ++unexpected;
                if (!counted) {
                    counted = true;
                    progress.Notify([&] { ++started; });
                }
            }
        });
    }
    start.Open();
    ASSERT_TRUE(progress.WaitUntil([&] { return started == 4; }));
    EXPECT_EQ(locator->Shutdown(), orx::sOk);
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Shutdown released every provider it found, and none was added after it.
    for (const orx_test::ScriptableLocator& provider : providers)
        EXPECT_EQ(provider.refs(), 0u);
}

}  // namespace
