// The hand-off of a scan's cloud URL check: the scanner takes a kept task from its store of URL
// tasks, arms it with the message's URLs and a new completion event, adds it to its own pool and
// waits for the answer; a pool thread runs the task and completes the event. Measured through the
// scanner itself, over checks that answer at once (a scanning engine that finds one URL in every
// message and calls it clean, a cloud that finds nothing), as what one scan with the URL check
// costs over the same scan with the cloud off.
//
// Beside it, the floor: the same hand-off and answer done as plainly as the standard library
// allows, a thread of its own woken through a mutex and a condition variable, which wakes the
// waiting caller in turn through a second one. Both wake a thread that sleeps, and on a virtual
// machine whose idle processors halt that is most of what either costs.
//
// The caller is busy on its processor for the argument's microseconds between two scans, as a
// scanning thread of a filter is with the rest of each message: a pool thread whose processor has
// sat idle that long is dearer to wake than one that has just gone to sleep. Every figure is per
// scan and counts the processor time of all the process's threads (the pool's and the floor's
// thread included), with the caller's busy time taken out:
//   handoff_us   a scan with the URL check less a scan without it;
//   floor_us     the plain hand-off and answer;
//   xfloor       handoff_us over floor_us;
//   handoff_cs, floor_cs
//                how often threads were put on a processor for each (every wake-up is one);
//   scan_us      the scan without the URL check.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orx_bench/processor_time.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/scanner.h"

namespace {

// Scans of one kind in a row, so that what a pool thread does after an answer falls into the
// measurement of its own kind but once per block.
constexpr int kBlock = 100;
const std::string kUrl = "http://www.example.org/news";

class CleanWithOneUrl final : public zafsdk::AntispamCheck {
public:
    void CheckMessage(const zafsdk::ScanSettings&, const zafsdk::MessageEnvelope& message,
                      zaf_engine::CheckDetails&, zafsdk::AntispamCheckResult& result,
                      std::uint8_t& hold_mark) override
    {
        result.md5 = message.md5;
        result.status = NOT_SPAM;
        result.rating = 0;
        result.urls = {kUrl};
        hold_mark = 0;
    }
    bool ReloadAfterUpdate() override { return false; }
    void SetLogLevel(std::uint32_t) override {}
};

class NothingFound final : public zafsdk::UrlReputationCheck {
public:
    zafsdk::UrlReputationAnswer CheckUrls(const std::vector<std::string>&) override { return {}; }
};

class Switch final : public zafsdk::CloudState {
public:
    bool IsEnabled() const override { return on; }
    bool on = true;
};

// A thread that runs nothing but the hand-off: woken for a job, it wakes its caller back.
class PlainHandOff {
public:
    PlainHandOff() : thread_([this] { Serve(); }) {}
    ~PlainHandOff()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        job_.notify_one();
        thread_.join();
    }

    void HandOverAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        asked_ = true;
        job_.notify_one();
        answer_.wait(lock, [this] { return !asked_; });
    }

private:
    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            job_.wait(lock, [this] { return stopping_ || asked_; });
            if (stopping_)
                return;
            asked_ = false;
            answer_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable job_;
    std::condition_variable answer_;
    bool asked_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The caller's work between two scans: `seconds` of its processor's time, which it returns (with
// the part of the clock's readings that falls inside; the rest is in the idle block's figure).
double BusyFor(double seconds)
{
    if (seconds <= 0)
        return 0;
    const double start = orx_bench::ThreadProcessorSeconds();
    double now = start;
    while (now - start < seconds)
        now = orx_bench::ThreadProcessorSeconds();
    return now - start;
}

// The whole process's processor time and its threads' wake-ups, now.
orx_bench::Schedule ProcessNow()
{
    orx_bench::ProcessSchedule process = orx_bench::ScheduleOfProcess(getpid());
    orx_bench::Schedule all = process.main;
    all += process.others;
    return all;
}

struct Measured {
    double wall = 0;
    double seconds = 0;
    double switches = 0;
    double count = 0;
};

// Runs `work` kBlock times, busy `gap` seconds after each, and adds its processor time, less the
// busy time, and its wake-ups into `into`.
template <class Work>
void Block(Measured& into, double gap, Work work)
{
    double busy = 0;
    const orx_bench::Schedule before = ProcessNow();
    for (int i = 0; i < kBlock; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        into.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        busy += BusyFor(gap);
    }
    const orx_bench::Schedule used = ProcessNow() - before;
    into.seconds += used.running - busy;
    into.switches += used.switches;
    into.count += kBlock;
}

void BM_UrlTaskHandOff(benchmark::State& state)
{
    const double gap = static_cast<double>(state.range(0)) / 1e6;
    zafsdk::EngineOptions options;
    options.services_module = orx::string_t(QD_SERVICE_MODULE);
    zafsdk::Engine engine(options);
    zafsdk::EngineSettings settings;
    settings.options[ANTI_PHISHING] = 0;
    CleanWithOneUrl antispam;
    NothingFound cloud;
    Switch cloud_state;
    zafsdk::Scanner scanner(engine.locator(), zafsdk::AntiPhishingEngines(), &antispam, &cloud,
                            &cloud_state, settings);
    zafsdk::MessageEnvelope envelope;
    envelope.message = "Subject: news\r\n\r\nThe news at " + kUrl + "\r\n";
    envelope.md5 = "0123456789abcdef0123456789abcdef";
    PlainHandOff plain;
    auto scan = [&] {
        zafsdk::CheckResult result(zafsdk::CheckResult::Kind::kSync);
        scanner.Scan(envelope, result);
        benchmark::DoNotOptimize(result.status);
    };
    // The pool's first thread is started outside the figures.
    scan();
    // `idle` is the busy time alone: what the gaps and the readings cost besides their measure.
    Measured with, without, floor, idle;
    for (auto _ : state) {
        cloud_state.on = true;
        Block(with, gap, scan);
        cloud_state.on = false;
        Block(without, gap, scan);
        Block(floor, gap, [&] { plain.HandOverAndWait(); });
        Block(idle, gap, [] {});
    }
    const auto over = [](const Measured& more, const Measured& less) {
        return more.seconds / more.count - less.seconds / less.count;
    };
    const auto switches = [](const Measured& more, const Measured& less) {
        return more.switches / more.count - less.switches / less.count;
    };
    const double handoff = over(with, without);
    const double floor_seconds = over(floor, idle);
    state.counters["handoff_us"] = 1e6 * handoff;
    state.counters["floor_us"] = 1e6 * floor_seconds;
    state.counters["xfloor"] = handoff / floor_seconds;
    state.counters["handoff_cs"] = switches(with, without);
    state.counters["floor_cs"] = switches(floor, idle);
    state.counters["scan_us"] = 1e6 * over(without, idle);
    const auto wall = [](const Measured& more, const Measured& less) {
        return more.wall / more.count - less.wall / less.count;
    };
    state.counters["handoff_wall_us"] = 1e6 * wall(with, without);
    state.counters["floor_wall_us"] = 1e6 * wall(floor, idle);
    state.SetItemsProcessed(static_cast<std::int64_t>(with.count));
}

// Back to back, then with 20 and 80 microseconds of the caller's own work between scans.
BENCHMARK(BM_UrlTaskHandOff)->Arg(0)->Arg(20)->Arg(80)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
