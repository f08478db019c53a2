// The processing back end and the processor facade over the services module's thread pools.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "orx/exception_mapping.h"
#include "orx/module_object_count.h"
#include "transfer_fixture.h"

// curl_global_init as the test lets it answer: libcurl's own unless a failure is set.
namespace {
// Zero stands for no failure. The value holds for the whole process, so a test that sets it must
// put it back to zero before another test makes a back end.
std::atomic<int> g_curl_init_failure{0};
}
extern "C" CURLcode __real_curl_global_init(long flags);
// The __wrap_ and __real_ names follow the linker's --wrap convention: calls to curl_global_init
// land here, and the __real_ name reaches libcurl's own function.
extern "C" CURLcode __wrap_curl_global_init(long flags)
{
    const int failure = g_curl_init_failure.load();
    return failure ? static_cast<CURLcode>(failure) : __real_curl_global_init(flags);
}

namespace {

// A task that waits at a gate, with a hook that runs inside it.
class GatedTask final : public orx_test::StackObject<orx::IRunnable> {
public:
    orx::result_t Run(std::int32_t) override
    {
        // Opened before the task blocks, so a test that has waited for this gate knows the task is
        // running and no longer just queued.
        started.Open();
        release.Wait();
        if (inside)
            inside();
        // Set after the gate and the hook, so a true value means that the whole body has run.
        ran = true;
        return orx::sOk;
    }
    // Set it before the task is queued, because Run reads it on a pool thread without a lock.
    std::function<void()> inside;
    orx_test::Gate started;
    orx_test::Gate release;
    std::atomic<bool> ran{false};
};

TEST(HttpProcessingBackend, StartsItsLoopAndStopsItBeforeItsDestructionReturns)
{
    http_test::TransferServices services;
    {
        http_test::BackendPtr backend = http_test::MakeBackend(&services.locator);
        // The line is written by the loop's own thread, so it may come after the back end has been
        // made.
        ASSERT_TRUE(orx_test::PollUntil([&] {
            return services.tracer.joined().find("processing thread started") != std::string::npos;
        }));
        void* answered = nullptr;
        EXPECT_EQ(backend->QueryInterface(0x1353B297, &answered), orx::sOk);
        // Gives back the reference that the successful query added; otherwise the end of the block
        // would not drop the last one.
        static_cast<orx::IObject*>(answered)->Release();
        EXPECT_EQ(backend->QueryInterface(0x298C8CE6, &answered), orx::eNoInterface);
    }
    // Read once, without polling: the line must already be there when the block ends, which shows
    // that the destruction waited for the thread.
    EXPECT_NE(services.tracer.joined().find("httpcli\tAsynchronous HTTP processing thread "
                                            "finished\n"),
              std::string::npos);
    services.ExpectAllReleased();
}

TEST(HttpProcessingBackend, AFailingCurlInitialisationIsTracedAndThrown)
{
    http_test::TransferServices services;
    // The same number must turn up in the trace text below.
    g_curl_init_failure = 2;
    orx::result_t mapped = orx::sOk;
    try {
        http_test::MakeBackend(&services.locator);
        ADD_FAILURE() << "the back end was made";
    } catch (const orx::RuntimeError& error) {
        // Takes no argument and works on the exception in flight, so it has to be called inside
        // the handler.
        mapped = orx::CurrentExceptionToResult();
        EXPECT_EQ(error.GetLine(), 27);
        EXPECT_STREQ(error.GetFile(), "http_client/processor_facade");
    }
    g_curl_init_failure = 0;
    EXPECT_EQ(mapped, orx::eUnknownException);
    bool traced = false;
    // The flag stays false both when the line is missing and when it was traced at another level.
    for (const auto& line : services.tracer.lines())
        if (line.text == "httpcli\tCan not create HttpClientFactory: curl initialization failed "
                         "with code 2")
            traced = line.level == orx::kTraceError;
    EXPECT_TRUE(traced);
    services.ExpectAllReleased();
}

TEST(HttpProcessingBackend, WithoutThreadManagerNoBackEndIsMade)
{
    http_test::TransferServices services;
    services.locator.Forget(0xFE5341D4);
    // Both makers must throw, and references taken before the throw must be returned, which the
    // last check confirms.
    EXPECT_THROW(http_test::MakeBackend(&services.locator), orx::GetInterfaceException);
    EXPECT_THROW(http_test::MakeFacade(&services.locator), orx::GetInterfaceException);
    services.ExpectAllReleased();
}

TEST(HttpProcessingBackend, TwoBackEndsRunSideBySide)
{
    http_test::TransferServices services;
    http_test::BackendPtr first = http_test::MakeBackend(&services.locator);
    http_test::BackendPtr second = http_test::MakeBackend(&services.locator);
    // Both start lines must appear before either back end is released, so the two loops overlap.
    // The comparison adds 1 for each matching line.
    ASSERT_TRUE(orx_test::PollUntil([&] {
        int started = 0;
        for (const auto& line : services.tracer.lines())
            started += line.text == "httpcli\tAsynchronous HTTP processing thread started";
        return started == 2;
    }));
    first = nullptr;
    second = nullptr;
    services.ExpectAllReleased();
}

TEST(HttpProcessorFacade, RunsTasksAndWaitsForThemWhenItGoes)
{
    http_test::TransferServices services;
    GatedTask task;
    {
        http_test::FacadePtr facade = http_test::MakeFacade(&services.locator);
        void* answered = nullptr;
        // The facade answers the interface id that the back end refuses in the first test.
        EXPECT_EQ(facade->QueryInterface(0x298C8CE6, &answered), orx::sOk);
        static_cast<orx::IObject*>(answered)->Release();
        EXPECT_EQ(facade->AddTask(nullptr, nullptr), orx::eInvalidArg);
        orx::objptr_t<orx::IAsyncOperation> handle;
        ASSERT_EQ(facade->AddTask(&task, handle.Ref()), orx::sOk);
        // Without this wait the timeout below could come from a task that is still queued.
        ASSERT_TRUE(task.started.Wait());
        EXPECT_EQ(handle->WaitFor(0), orx::eOperationTimeout);
        // The gate needs another thread, because the release below blocks this one. The short
        // sleep lets that release begin waiting first.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            task.release.Open();
        });
        facade = nullptr;
        // The last release waited for the running task.
        EXPECT_TRUE(task.ran);
        opener.join();
        // The handle outlives the facade and still reports the result of the finished task.
        EXPECT_EQ(handle->Wait(), orx::sOk);
    }
    EXPECT_EQ(task.refs(), 0u);
    services.ExpectAllReleased();
}

TEST(HttpProcessorFacade, ItsLastReleaseFromOneOfItsOwnTasksDoesNotWaitForItself)
{
    http_test::TransferServices services;
    GatedTask task;
    http_test::FacadePtr facade = http_test::MakeFacade(&services.locator);
    orx_test::Gate released;
    // The hook drops the last reference on the facade's own pool thread. A release that waited for
    // all tasks would wait for this one, and the second gate would never open.
    task.inside = [&] {
        facade = nullptr;
        released.Open();
    };
    ASSERT_EQ(facade->AddTask(&task, nullptr), orx::sOk);
    // Opened only after AddTask has returned, so the hook cannot clear the pointer while the call
    // through it is still running.
    task.release.Open();
    EXPECT_TRUE(released.Wait());
    // The task is still returning when the second gate opens, so the remaining references go a
    // little later and are polled for.
    EXPECT_TRUE(orx_test::PollUntil([&] { return task.refs() == 0; }));
    EXPECT_TRUE(orx_test::PollUntil([&] { return services.locator.refs() == 0; }));
    services.ExpectAllReleased();
}

}  // namespace
