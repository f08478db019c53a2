/*
 * Checks how the manager tracks the calls a thread is serving, and how its one shared instance
 * comes and goes. A lookup returns the innermost record of a connection on the calling thread, and
 * other threads see none of it. Acquire and Release count users, and the thread key lives from the
 * first user to the last. Each test must therefore balance the two: a leftover user would keep the
 * instance, and a later test would miss the key creation it expects.
 */
#include "call_flow_manager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "orx/exception.h"
#include "orx_test/gate.h"
#include "orx_test/pthread_failures.h"

namespace {

using orx::CallFlowManager;
using orx::CallFlowRecord;
using orx_test::PthreadCall;
using orx_test::PthreadCallCount;

// Connections are only compared; these stand for three of them.
const orx::TransportConnection* Connection(int which)
{
    // Elements of one static array have distinct addresses that stay valid for the whole run, so
    // the constants below can be set during static initialization.
    static const char storage[3] = {};
    return reinterpret_cast<const orx::TransportConnection*>(&storage[which]);
}

const orx::TransportConnection* const kA = Connection(0);
const orx::TransportConnection* const kB = Connection(1);
const orx::TransportConnection* const kC = Connection(2);

// The parent call of `connection` on this thread, or 0 for none.
std::uint64_t ParentCall(const CallFlowManager& manager, const orx::TransportConnection* connection)
{
    std::uint64_t number = 0;
    // Folding a miss into 0 works only while the records in these tests carry nonzero numbers.
    return manager.FindParentCall(connection, &number) ? number : 0;
}

TEST(CallFlowManager, TheInnermostCallOfAConnectionIsTheParent)
{
    CallFlowManager* manager = CallFlowManager::Acquire();
    EXPECT_EQ(ParentCall(*manager, kC), 0u);

    // The records live in the test's own frame and are linked to each other by pointer, so each
    // must be popped before it goes out of scope.
    CallFlowRecord served{7, kC, nullptr};
    manager->PushCall(&served);
    CallFlowRecord other{3, kA, nullptr};
    manager->PushCall(&other);
    // A nested request #9 of C served on the same thread.
    CallFlowRecord nested{9, kC, nullptr};
    manager->PushCall(&nested);
    EXPECT_EQ(nested.previous, &other);
    // From the top the stack is now 9 (C), 3 (A), 7 (C): C matches at once, A is found one below,
    // and B matches nothing.
    EXPECT_EQ(ParentCall(*manager, kC), 9u);
    EXPECT_EQ(ParentCall(*manager, kA), 3u);
    EXPECT_EQ(ParentCall(*manager, kB), 0u) << "a call out over B is a plain request";

    // Another thread serves nothing.
    std::thread([&] { EXPECT_EQ(ParentCall(*manager, kC), 0u); }).join();

    manager->PopCall();
    // With 9 gone, the search for C passes over A's 3 and reaches 7.
    EXPECT_EQ(ParentCall(*manager, kC), 7u);
    manager->PopCall();
    manager->PopCall();
    EXPECT_EQ(ParentCall(*manager, kC), 0u);
    manager->PopCall();
    EXPECT_EQ(ParentCall(*manager, kC), 0u) << "a pop with no record changes nothing";
    CallFlowManager::Release();
}

TEST(CallFlowManager, TheLastReleaseDeletesTheKeyAndTheNextAcquireMakesOne)
{
    // The counters may already hold calls made by other tests, so the expectations are offsets
    // from the values read here.
    const int created = PthreadCallCount(PthreadCall::KeyCreate);
    const int deleted = PthreadCallCount(PthreadCall::KeyDelete);
    CallFlowManager* first = CallFlowManager::Acquire();
    EXPECT_EQ(CallFlowManager::Acquire(), first);
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyCreate), created + 1);
    CallFlowManager::Release();
    // Two Acquires were made, so one user is left and the key has to stay.
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyDelete), deleted);
    CallFlowManager::Release();
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyDelete), deleted + 1);

    CallFlowManager* second = CallFlowManager::Acquire();
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyCreate), created + 2);
    CallFlowRecord served{5, kA, nullptr};
    second->PushCall(&served);
    EXPECT_EQ(ParentCall(*second, kA), 5u);
    second->PopCall();
    CallFlowManager::Release();
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyDelete), deleted + 2);
}

// Holds each key creation until two threads are inside one.
std::atomic<int> creating{0};
void MeetInKeyCreate()
{
    ++creating;
    // Once both threads are in here, neither can have found an instance made by the other, which
    // forces the case of two keys for one instance.
    EXPECT_TRUE(orx_test::PollUntil([] { return creating.load() >= 2; }));
}

TEST(CallFlowManager, TwoThreadsAcquiringAtOnceShareOneInstance)
{
    const int created = PthreadCallCount(PthreadCall::KeyCreate);
    const int deleted = PthreadCallCount(PthreadCall::KeyDelete);
    // Reset before the hook is set: a count left at 2 would let the first thread through alone.
    creating = 0;
    orx_test::SetPthreadCallHook(PthreadCall::KeyCreate, MeetInKeyCreate);
    CallFlowManager* got[2] = {};
    std::thread first([&] { got[0] = CallFlowManager::Acquire(); });
    std::thread second([&] { got[1] = CallFlowManager::Acquire(); });
    first.join();
    second.join();
    orx_test::SetPthreadCallHook(PthreadCall::KeyCreate, nullptr);

    EXPECT_EQ(got[0], got[1]);
    // Both creations count though one key survives: created rises by 2 and deleted by 1 here, then
    // by 1 more at the last release.
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyCreate), created + 2);
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyDelete), deleted + 1) << "the second new key goes";
    // Two users: the first release keeps the key.
    CallFlowManager::Release();
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyDelete), deleted + 1);
    CallFlowManager::Release();
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyDelete), deleted + 2);
}

TEST(CallFlowManager, AKeyThatCannotBeMadeFailsTheAcquire)
{
    struct Case {
        int error;
        orx::result_t code;
    } const cases[] = {{EAGAIN, orx::eInsufficientResources}, {ENOMEM, orx::eOutOfMemory},
                       {200, orx::ePlatformError}};
    for (const Case& c : cases) {
        orx_test::FailNextPthreadKeyCreate(c.error);
        try {
            CallFlowManager::Acquire();
            ADD_FAILURE() << "no exception for " << c.error;
            // Balances an Acquire that succeeded against expectation, so that the next case again
            // starts without an instance and tries to make a key.
            CallFlowManager::Release();
        } catch (const orx::CheckResultFailedException& failure) {
            EXPECT_EQ(failure.GetResult(), c.code) << c.error;
            EXPECT_STREQ(failure.GetFile(), "call_flow_manager");
            EXPECT_EQ(failure.GetLine(), 42);
        }
    }
    // Nothing was installed: the next Acquire makes the instance.
    const int created = PthreadCallCount(PthreadCall::KeyCreate);
    CallFlowManager* manager = CallFlowManager::Acquire();
    EXPECT_NE(manager, nullptr);
    EXPECT_EQ(PthreadCallCount(PthreadCall::KeyCreate), created + 1);
    CallFlowManager::Release();
}

}  // namespace
