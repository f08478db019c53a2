// Callers of one name while its query runs, on the real clock and on threads of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dns_cache.h"
#include "dns_class_ids.h"
#include "dns_test_texts.h"
#include "netloom/source/class_switches.h"
#include "orx/module_object_count.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/gate.h"
#include "orx_test/loaded_module.h"
#include "scripted_resolver.h"

namespace {

using dns_test::Plain;
using dns_test::ScriptedAnswer;
using netloom::DnsRequestInfo;
using netloom::IDnsCache;
using WaitClock = std::chrono::steady_clock;

// One caller's query on a thread of its own.
struct CallerThread {
    // Starts at eUnexpected, so a test can tell a call that has not returned from one that has.
    // Atomic because a test may read it while the thread still runs.
    std::atomic<orx::result_t> result{orx::eUnexpected};
    std::vector<std::string> addresses;
    std::thread thread;

    // The thread keeps this object's address and the bare resolver pointer, so both must stay in
    // place until Join. The host is copied into the thread and may go away at once.
    void Start(netloom::IDnsForwardResolver* resolver, const std::string& host)
    {
        thread = std::thread([this, resolver, host] {
            netloom::DnsAddressTexts out;
            // Stored before addresses, which is no atomic: a result that has been set does not
            // mean the addresses can be read. Only Join makes that sure.
            result = resolver->Resolve(orx_test::Utf16(host), nullptr, out);
            addresses = Plain(out);
        });
    }
    void Join()
    {
        // Makes Join harmless on a thread that was never started or is already joined. Destroying
        // a thread that is still joinable would end the process.
        if (thread.joinable())
            thread.join();
    }
};

class DnsCacheWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made as another module makes it.
        orx::objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(netloom::GetDnsCacheObjectFactory(&services.locator, netloom::kDnsCacheClassId,
                                                    factory.Ref()),
                  orx::sOk);
        ASSERT_EQ(factory->CreateInstance(&services.locator, IDnsCache::interface_id,
                                          reinterpret_cast<void**>(cache.Ref())),
                  orx::sOk);
        // From here on a call through forward meets the cache first, and resolver sees only what
        // the cache passes on. That is why resolver.queries() counts the real queries.
        ASSERT_EQ(cache->WrapForwardResolver(&resolver, forward.Ref()), orx::sOk);
        resolver.Answer("mail.example", ScriptedAnswer{orx::sOk, {"192.0.2.1", "192.0.2.2"}});
    }
    void TearDown() override
    {
        // Both references have to go before the object count is read, since a cache or wrapper
        // still alive would keep it above zero.
        forward.reset();
        cache.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
        services.ExpectAllReleased();
    }

    // The time-out is set on the wrapper and limits how long a caller waits for another caller's
    // query. The query itself is not cut short: a first caller held longer than this still gets
    // its answer.
    void SetTimeout(std::uint32_t milliseconds)
    {
        orx::objptr_t<netloom::IDnsResolverSettings> settings;
        ASSERT_EQ(forward->QueryInterface(netloom::IDnsResolverSettings::interface_id,
                                          reinterpret_cast<void**>(settings.Ref())),
                  orx::sOk);
        ASSERT_EQ(settings->SetTimeout(&milliseconds), orx::sOk);
    }
    // The first caller's query held in the resolver, the second caller waiting for it.
    void StartWaitingPair(CallerThread& first, CallerThread& second)
    {
        // Held before the first caller starts, otherwise its query could end before the second
        // caller arrives and there would be nothing to wait for.
        resolver.HoldQueries();
        first.Start(forward.get(), "mail.example");
        // Once the first caller is inside the resolver its query is known to be running, so the
        // second cannot become the one that asks.
        ASSERT_TRUE(resolver.WaitUntilEntered(1));
        second.Start(forward.get(), "mail.example");
        ASSERT_TRUE(WaitersTraced(1));
    }
    // True once `count` callers wait for another caller's query.
    bool WaitersTraced(int count)
    {
        // A waiting caller shows itself only by its trace line, so the trace is polled until the
        // deadline. A line stays after its wait has ended, so this counts waits begun so far, not
        // callers waiting now.
        const auto deadline = WaitClock::now() + orx_test::kGenerousWait;
        while (WaitClock::now() < deadline) {
            // Counted afresh in each pass, because lines() returns the earlier lines again.
            int waiting = 0;
            for (const orx_test::TracedLine& line : services.tracer.lines())
                waiting += line.text == "dnscache\tfound in cache - query is in progress - waiting";
            if (waiting >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    orx_test::ModuleServices services;
    dns_test::ScriptedResolver resolver;
    orx::objptr_t<IDnsCache> cache;
    orx::objptr_t<netloom::IDnsForwardResolver> forward;
};

TEST_F(DnsCacheWaitTest, TwoCallersOfOneNameShareOneQuery)
{
    CallerThread first;
    CallerThread second;
    StartWaitingPair(first, second);
    // Lets the held query finish; its report is what ends the second caller's wait.
    resolver.Open();
    first.Join();
    second.Join();
    EXPECT_EQ(first.result, orx::sOk);
    EXPECT_EQ(second.result, orx::sOk);
    EXPECT_EQ(first.addresses, (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
    EXPECT_EQ(second.addresses, first.addresses);
    // The second caller has the same addresses although the resolver was asked once, so they came
    // from the first caller's report.
    EXPECT_EQ(resolver.queries(), 1);
    // The waiting caller's second line is its final answer.
    EXPECT_EQ(services.tracer.lines().back().text, "dnscache\tfound in cache");
}

TEST_F(DnsCacheWaitTest, AWaitThatOutlastsTheCallersTimeOutEndsAsATimeOut)
{
    SetTimeout(200);
    resolver.HoldQueries();
    CallerThread first;
    first.Start(forward.get(), "mail.example");
    ASSERT_TRUE(resolver.WaitUntilEntered(1));
    // Taken once the first caller is inside the resolver, so the measured time is the second call
    // alone. The test's own thread plays the second caller here.
    const auto start = WaitClock::now();
    netloom::DnsAddressTexts out;
    EXPECT_EQ(forward->Resolve(orx_test::Utf16("mail.example"), nullptr, out),
              orx::eOperationTimeout);
    // Only a lower bound is checked, as a busy machine may wake the caller much later than 200 ms.
    EXPECT_GE(WaitClock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(out.empty());
    // Read while the first caller is still held and can trace nothing more, so the last line
    // belongs to the caller that timed out.
    EXPECT_EQ(services.tracer.lines().back().text, "dnscache\tunspecified result -2147483103");
    resolver.Open();
    first.Join();
    EXPECT_EQ(first.result, orx::sOk);
    EXPECT_EQ(resolver.queries(), 1);
}

TEST_F(DnsCacheWaitTest, CallersWithShortTimeOutsLeaveARunningQueryToItsFirstCaller)
{
    // The query takes longer than the callers wait: each gives up, none queries as well.
    SetTimeout(50);
    resolver.HoldQueries();
    CallerThread first;
    first.Start(forward.get(), "mail.example");
    ASSERT_TRUE(resolver.WaitUntilEntered(1));
    // The second round matters: had the first time-out removed the mark of the running query, this
    // caller would start a query of its own and the count would be 2.
    for (int caller = 0; caller < 2; ++caller) {
        const auto start = WaitClock::now();
        netloom::DnsAddressTexts out;
        EXPECT_EQ(forward->Resolve(orx_test::Utf16("mail.example"), nullptr, out),
                  orx::eOperationTimeout);
        EXPECT_GE(WaitClock::now() - start, std::chrono::milliseconds(50));
    }
    EXPECT_EQ(resolver.queries(), 1);
    resolver.Open();
    first.Join();
    EXPECT_EQ(first.result, orx::sOk);
    netloom::DnsAddressTexts out;
    // The late report was still stored, so this call is answered from the cache and the count
    // stays at 1.
    EXPECT_EQ(forward->Resolve(orx_test::Utf16("mail.example"), nullptr, out), orx::sOk);
    EXPECT_EQ(resolver.queries(), 1);
}

TEST_F(DnsCacheWaitTest, WithoutATimeOutACallerWaitsPastAnyShortWindow)
{
    CallerThread first;
    CallerThread second;
    StartWaitingPair(first, second);
    // The time is what is tested: half a second into its wait the caller still waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Still the starting value, which means Resolve has not returned. This is the read that needs
    // result to be atomic.
    EXPECT_EQ(second.result, orx::eUnexpected);
    resolver.Open();
    first.Join();
    second.Join();
    EXPECT_EQ(second.result, orx::sOk);
}

TEST_F(DnsCacheWaitTest, ClearWhileAQueryRunsEndsTheWaitAndTheReportStoresNothing)
{
    CallerThread first;
    CallerThread second;
    StartWaitingPair(first, second);
    // Comes before Open, so the first caller's report arrives when the entry it belongs to is
    // already gone.
    EXPECT_EQ(cache->Clear(), orx::sOk);
    resolver.Open();
    first.Join();
    second.Join();
    EXPECT_EQ(first.result, orx::sOk);
    // The first caller keeps the answer it fetched itself; the waiting one has no entry left to
    // take an answer from.
    EXPECT_EQ(second.result, orx::eNotFound);
    netloom::DnsAddressTexts out;
    // If the late report had been stored, this call would be a hit and the count would stay at 1.
    EXPECT_EQ(forward->Resolve(orx_test::Utf16("mail.example"), nullptr, out), orx::sOk);
    EXPECT_EQ(resolver.queries(), 2);
}

TEST_F(DnsCacheWaitTest, ManyCallersOfFewNamesMakeOneQueryPerName)
{
    const std::vector<std::string> hosts = {"a.example", "b.example", "c.example"};
    for (const std::string& host : hosts)
        resolver.Answer(host, ScriptedAnswer{orx::sOk, {"192.0.2.7"}});
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::vector<orx::result_t> results;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                netloom::DnsAddressTexts out;
                // Each thread starts at another name and walks through all three: thread 1 asks
                // for b, c, a and so on. Callers thus meet on the same name while its first query
                // may still run.
                const orx::result_t result = forward->Resolve(
                    orx_test::Utf16(hosts[(t + i) % hosts.size()]), nullptr, out);
                // Guards only the shared results. Resolve has returned by then, so the calls
                // themselves overlap freely.
                std::lock_guard<std::mutex> lock(mutex);
                results.push_back(result == orx::sOk && Plain(out).size() == 1 ? 0 : result);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads with 50 calls each give 400 results.
    EXPECT_EQ(results, std::vector<orx::result_t>(400, orx::sOk));
    for (const std::string& host : hosts)
        EXPECT_EQ(resolver.queries_of(host), 1) << host;
}

// The cache on the real clock, running a step of the test's at a chosen reading of it.
class HookedDnsCache : public netloom::DnsCache {
public:
    // Readings are counted from this call on. With 2, the next reading lowers the count to 1 and
    // the one after it reaches 0 and runs the step.
    void RunAtReading(int reading, std::function<void()> step)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readings_left_ = reading;
        step_ = std::move(step);
    }

protected:
    using DnsCache::DnsCache;
    ~HookedDnsCache() = default;
    orx::DateTime CurrentTime() const override
    {
        // The step is moved out under the lock and run after it is released, since a step that
        // reads the clock again would otherwise lock the same mutex twice.
        std::function<void()> step;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Without a step nothing is counted. The swap empties step_, so a step runs once.
            if (step_ && --readings_left_ == 0)
                step.swap(step_);
        }
        if (step)
            step();
        // Read after the step, so the time the step took is part of the reading.
        return orx::DateTime::Current();
    }

private:
    mutable std::mutex mutex_;
    mutable int readings_left_ = 0;
    mutable std::function<void()> step_;
};

// Needs no second thread: the step runs inside the second caller's own clock reading, which puts
// the report at exactly the same point in every run.
TEST(DnsCacheWakeUp, AReportBetweenTheLookUpAndTheWaitIsNotMissed)
{
    orx_test::ModuleServices services;
    orx::objptr_t<IDnsCache> cache =
        orx_test::CreateByFactory<HookedDnsCache, IDnsCache>(&services.locator);
    ASSERT_TRUE(cache);
    auto* hooked = static_cast<HookedDnsCache*>(cache.get());
    // Borrowed like hooked: both pointers are good only until cache is reset.
    netloom::IDnsResolverEvents* events = hooked;
    const orx::string_t host = orx_test::Utf16("mail.example");
    // 10 s: a missed report would keep the second caller that long and end it as a time-out.
    const DnsRequestInfo info{0, 0, 100000000};
    netloom::DnsAddressTexts out;
    // eNotMatched makes this caller the one that has to query and report, and leaves the name
    // marked as in progress.
    ASSERT_EQ(events->OnForwardStarted(host, &info, out), orx::eNotMatched);

    // The second caller reads the clock for its look-up and then for its deadline: the first
    // caller's report lands between the two.
    hooked->RunAtReading(2, [&] {
        events->OnForwardSucceeded(host, &info, dns_test::Addresses({"192.0.2.1"}));
    });
    const auto start = WaitClock::now();
    EXPECT_EQ(events->OnForwardStarted(host, &info, out), orx::sOk);
    // Well below the 10 s time-out, yet with ample room for a slow machine.
    EXPECT_LT(WaitClock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(Plain(out), std::vector<std::string>{"192.0.2.1"});
    cache.reset();
    services.ExpectAllReleased();
}

}  // namespace
