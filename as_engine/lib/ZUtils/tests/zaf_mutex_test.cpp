// The mutex record: creation through an allocator, tries, time-outs and deadlines.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/time.h>
#include <thread>

#include "ZUtils/zaf_mutex.h"
#include "orx_test/gate.h"
#include "zaf_test/test_allocator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds a mutex on another thread until released.
class Holder {
public:
    // Returns only once the other thread has the mutex, so a test can rely on finding it held from
    // its next line on.
    explicit Holder(zaf_mutex* mutex)
        : thread_([this, mutex] {
              zaf_mutex_lock_forever(mutex);
              held_.Open();
              release_.Wait();
              zaf_mutex_unlock(mutex);
          })
    {
        held_.Wait();
    }
    ~Holder()
    {
        // The thread waits on this gate before it unlocks, so joining first would never end. As a
        // local of the test, the holder is gone before TearDown destroys the mutex.
        release_.Open();
        thread_.join();
    }

private:
    // The gates stand before the thread because members are built in this order and the thread
    // uses both as soon as it starts.
    orx_test::Gate held_;
    orx_test::Gate release_;
    std::thread thread_;
};

class ZafMutexTest : public ::testing::Test {
protected:
    void SetUp() override { mutex_ = zaf_mutex_create(allocator_.get()); }
    void TearDown() override
    {
        // Has to come before the count, since the mutex itself is a block of this allocator.
        zaf_mutex_destroy(mutex_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
    }

    zaf_test::TestAllocator allocator_;
    zaf_mutex* mutex_ = nullptr;
};

TEST_F(ZafMutexTest, ComesFromItsAllocator)
{
    ASSERT_NE(mutex_, nullptr);
    EXPECT_EQ(mutex_->allocator, allocator_.get());
    EXPECT_EQ(allocator_.live_blocks(), 1u);

    zaf_test::TestAllocator failing;
    failing.FailAfter(0);
    EXPECT_EQ(zaf_mutex_create(failing.get()), nullptr);

    // A null allocator is accepted and stored as null, so destruction must cope with such a record
    // too.
    zaf_mutex* plain = zaf_mutex_create(nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->allocator, nullptr);
    zaf_mutex_destroy(plain);
    zaf_mutex_destroy(nullptr);
}

TEST_F(ZafMutexTest, FreeMutexIsAcquiredByEveryForm)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // An absolute time on the wall clock, in the form gettimeofday gives, and a minute ahead so
    // that it cannot pass during the test.
    const timespec deadline{now.tv_sec + 60, 0};
    struct Case {
        const char* name;
        // One signature for all four forms; only the last uses the deadline.
        int (*lock)(zaf_mutex*, const timespec*);
    };
    const Case cases[] = {
        {"try", [](zaf_mutex* m, const timespec*) { return zaf_mutex_trylock(m); }},
        {"timed", [](zaf_mutex* m, const timespec*) { return zaf_mutex_lock(m, 100); }},
        {"forever", [](zaf_mutex* m, const timespec*) { return zaf_mutex_lock_forever(m); }},
        {"until", [](zaf_mutex* m, const timespec* d) { return zaf_mutex_lock_until(m, d); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lock(mutex_, &deadline), ZAF_MUTEX_ACQUIRED) << c.name;
        // Without the unlock the next form would find the mutex held by this same thread.
        EXPECT_EQ(zaf_mutex_unlock(mutex_), 0) << c.name;
    }
}

TEST_F(ZafMutexTest, NullMutexIsAnError)
{
    const timespec deadline{0, 0};
    EXPECT_EQ(zaf_mutex_lock(nullptr, 0), ZAF_MUTEX_ERROR);
    EXPECT_EQ(zaf_mutex_lock(nullptr, 10), ZAF_MUTEX_ERROR);
    EXPECT_EQ(zaf_mutex_trylock(nullptr), ZAF_MUTEX_ERROR);
    EXPECT_EQ(zaf_mutex_lock_forever(nullptr), ZAF_MUTEX_ERROR);
    EXPECT_EQ(zaf_mutex_lock_until(nullptr, &deadline), ZAF_MUTEX_ERROR);
    // Unlocking null reports success, unlike the locking forms above.
    EXPECT_EQ(zaf_mutex_unlock(nullptr), 0);
}

TEST_F(ZafMutexTest, HeldMutexIsBusyAtOnceWithZero)
{
    Holder holder(mutex_);
    const auto start = Clock::now();
    EXPECT_EQ(zaf_mutex_lock(mutex_, 0), ZAF_MUTEX_BUSY);
    EXPECT_EQ(zaf_mutex_trylock(mutex_), ZAF_MUTEX_BUSY);
    // Five seconds is a generous bound for a slow machine; it only has to tell a try from a real
    // wait.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "a try never waits";
}

TEST_F(ZafMutexTest, HeldMutexTimesOutAfterTheGivenMilliseconds)
{
    Holder holder(mutex_);
    const auto start = Clock::now();
    EXPECT_EQ(zaf_mutex_lock(mutex_, 50), ZAF_MUTEX_BUSY);
    // The bound is 5 ms below the 50 asked for, as slack for timing differences. There is no upper
    // bound, so a busy machine does not fail the test.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));
}

// The documented case of a five-second wait, kept once as it stands: about 5 s of test time.
TEST_F(ZafMutexTest, HeldMutexTimesOutAfterFiveSeconds)
{
    Holder holder(mutex_);
    const auto start = Clock::now();
    EXPECT_EQ(zaf_mutex_lock(mutex_, 5000), ZAF_MUTEX_BUSY);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4990));
}

TEST_F(ZafMutexTest, DeadlineInThePastOnAHeldMutexIsBusy)
{
    Holder holder(mutex_);
    timeval now{};
    gettimeofday(&now, nullptr);
    // A whole second back, so the deadline has passed before the call is made.
    const timespec passed{now.tv_sec - 1, 0};
    EXPECT_EQ(zaf_mutex_lock_until(mutex_, &passed), ZAF_MUTEX_BUSY);
    // Microseconds become nanoseconds, for instance 250000 becomes 250000000. This is the moment
    // read above, so the wait has next to nothing left and must still end as busy.
    const timespec soon{now.tv_sec, static_cast<long>(now.tv_usec) * 1000L};
    EXPECT_EQ(zaf_mutex_lock_until(mutex_, &soon), ZAF_MUTEX_BUSY);
}

TEST_F(ZafMutexTest, TimedLockGetsTheMutexOnceReleased)
{
    orx_test::Gate held;
    orx_test::Gate release;
    // A plain thread instead of Holder, which lets go only in its destructor; here the release has
    // to happen while this thread goes on to lock.
    std::thread holder([&] {
        zaf_mutex_lock_forever(mutex_);
        held.Open();
        release.Wait();
        zaf_mutex_unlock(mutex_);
    });
    held.Wait();
    release.Open();
    // The release is already under way, so the call may find the mutex held or free, and both must
    // end in acquisition. The 60000 ms are a ceiling, not a time that is waited out.
    EXPECT_EQ(zaf_mutex_lock(mutex_, 60000), ZAF_MUTEX_ACQUIRED);
    EXPECT_EQ(zaf_mutex_unlock(mutex_), 0);
    // The thread refers to the local gates, so it must end before they do.
    holder.join();
}

}  // namespace
