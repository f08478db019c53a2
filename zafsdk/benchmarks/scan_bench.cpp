// Scans through the C interface of libzafsdk.so.6, as a host program makes them, synchronous and
// asynchronous, on 1 to 8 threads, of messages of 4 KiB and 64 KiB, beside the floor of the same
// messages: their bytes copied once and digested by libcrypto's MD5 (what any filter must at
// least do with a message).
//
// The engine is the stand-in scanning engine on a few word rules that the messages do not
// match: each check copies the message, looks for its test markers among the header lines,
// searches the message for every rule's word in any case and collects its URLs. It counts the
// processor time of its checks on their threads (standin_probe.h), which the split takes out:
//   check_us   the engine's check per scan, in processor microseconds, less the cost of the
//              engine's two readings of the thread's processor clock around each check
//              (clock_us a reading, measured in the same run; see ThreadClockReadingSeconds);
//   own_us     the SDK's own work per scan: the scanning threads' processor time less the
//              checks and the clock readings (for asynchronous scans the whole process's, the
//              pool's threads included);
//   xfloor     own_us over the floor's processor time per message of the same size, measured
//              at the same thread count in this run;
//   waited%    of the time the scanning threads were ready to run, the share that they waited
//              for a processor (the machine's other work), and steal% the share of all
//              processors' time that the hypervisor gave elsewhere during the run.
// Processor time is not inflated by the machine's other work, so the split holds at every thread
// count; the wall-clock figures (items per second) are only as good as the machine is quiet.
//
// Where the SDK's own work goes: the message's bytes copied into the scan's envelope and their
// MD5, the engine and message table locks and the message lease, the eight engine lists made
// and released, the verdict, service headers and URLs read back into the check result, the
// check-result table's insertion and removal, and the trace calls at the default level (tracing
// off, so each refused record costs one comparison). Asynchronous scans add the scan's
// registration, the pool's queueing, a thread hand-over and the callback's listing of the
// result; the pool has 8 check threads whatever the number of threads that queue. The harness
// case runs the loop alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orx_bench/libcrypto_md5.h"
#include "orx_bench/machine_load.h"
#include "orx_bench/processor_time.h"
#include "orx_test/temp_folder.h"
#include "standin_files.h"
#include "standin_probe.h"
#include "test_paths.h"
#include "zafsdk/zafsdk.h"

namespace {

constexpr int kMessages = 64;
constexpr std::int64_t kSmall = 4096;
constexpr std::int64_t kLarge = 65536;

const std::vector<std::string> kRules = {
    "version 1 0 0 benchmark rules", "word 60 - you have won",   "word 40 - claim now",
    "word 40 - bank details",        "word 50 - no prescription", "word 17 - order now",
    "word 20 - discreet shipping",   "word 30 - limited offer"};

std::string MessageText(int index, std::size_t size)
{
    std::string text = "From: a@example.org\r\nTo: b@example.org\r\nSubject: message " +
                       std::to_string(index) + "\r\n\r\nThe news at http://www.example.org/news\r\n";
    while (text.size() < size)
        text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(size);
    return text;
}

// One engine for the whole program, started in process on the stand-in engine's databases, and
// its messages of each size.
struct Fixture {
    Fixture()
    {
        // Opened before the SDK loads the engine, so that every copy of it counts into this probe.
        probe = zaf_standin::OpenProbe(test_paths::kStandinEngineLibrary);
        if (!probe)
            std::abort();
        probe->time_checks = true;
        const std::string source = folder.File("source");
        if (!zaf_standin::WriteUpdate(test_paths::kStandinUpdateDir, source, kRules, true) ||
            ZAF_CreateEngine(&engine, 1, folder.File("work").c_str(),
                             folder.File("bases").c_str()) != ZAF_S_OK)
            std::abort();
        // Checks that this build does not contain.
        for (_zaf_option_t option : {CLOUD, ANTI_PHISHING, REPUTATION_FILTERING})
            ZAF_DisableOption(engine, option);
        ZAF_SetMaxAsyncCheckThreads(engine, 8);
        if (ZAF_Update(engine, source.c_str(), 0) != ZAF_S_OK ||
            ZAF_InitializeInprocMode(engine) != ZAF_S_OK)
            std::abort();
        for (const std::int64_t size : {kSmall, kLarge})
            for (int i = 0; i < kMessages; ++i) {
                texts[size].push_back(MessageText(i, static_cast<std::size_t>(size)));
                const std::string& text = texts[size].back();
                _zaf_message_t message = 0;
                if (ZAF_PrepareMessage(&message, text.data(),
                                       static_cast<std::uint32_t>(text.size())) != ZAF_S_OK)
                    std::abort();
                ZAF_MessageAddRecipient(message, "b@example.org");
                messages[size].push_back(message);
            }
    }
    ~Fixture()
    {
        for (const auto& sized : messages)
            for (_zaf_message_t message : sized.second)
                ZAF_DestroyMessage(message);
        ZAF_DestroyEngine(engine);
    }

    // The engine's checks so far and their processor time.
    double Checks() const { return static_cast<double>(probe->timed_checks); }
    double CheckSeconds() const { return static_cast<double>(probe->check_nanoseconds) / 1e9; }

    orx_test::TempFolder folder;
    zaf_standin::Probe* probe = nullptr;
    _zaf_engine_t engine = 0;
    std::map<std::int64_t, std::vector<std::string>> texts;
    std::map<std::int64_t, std::vector<_zaf_message_t>> messages;
};

Fixture& Sdk()
{
    static Fixture fixture;
    return fixture;
}

// The floor's work on one message: its bytes copied once into a buffer of their own, and their
// MD5.
void CopyAndDigest(const std::string& text)
{
    std::string copy(text.data(), text.size());
    benchmark::DoNotOptimize(orx_bench::LibcryptoMd5(copy.data(), copy.size()));
}

// What the threads of one benchmark run measured, added up.
struct Totals {
    double floor_seconds = 0;
    double floor_messages = 0;
    // The scanning threads' processor time; for asynchronous scans the first thread's entry
    // holds the whole process's.
    double processor = 0;
    orx_bench::Schedule schedule;

    Totals& operator+=(const Totals& more)
    {
        floor_seconds += more.floor_seconds;
        floor_messages += more.floor_messages;
        processor += more.processor;
        schedule += more.schedule;
        return *this;
    }
};

// Every thread of a run adds its figures after its loop; the first one reads the sum once all
// have added theirs. Google Benchmark runs the threads of one run together and runs after runs.
class RunTotals {
public:
    // By the first thread, before its loop: no other thread adds before every loop started.
    void Start(int threads)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_ = threads;
        added_ = 0;
        sum_ = Totals();
    }
    void Add(const Totals& totals)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sum_ += totals;
        if (++added_ == threads_)
            all_added_.notify_all();
    }
    Totals WaitForAll()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        all_added_.wait(lock, [&] { return added_ == threads_; });
        return sum_;
    }

private:
    std::mutex mutex_;
    std::condition_variable all_added_;
    int threads_ = 0;
    int added_ = 0;
    Totals sum_;
};

RunTotals run_totals;

// What a benchmark thread measures around its loop. The floor is measured on each thread just
// before and just after its loop, so that it sees the machine as the scans do, at the same number
// of threads; the first thread reports the split of the run.
class Split {
public:
    // `process_wide`: the first thread measures the processor time and the schedule of all the
    // process's threads, and the floor outside them; the others count nothing of their own
    // (their work is inside the first one's figures).
    Split(const benchmark::State& state, bool process_wide)
        : first_(state.thread_index() == 0),
          process_wide_(process_wide),
          texts_(Sdk().texts[state.range(0)])
    {
        if (first_) {
            run_totals.Start(state.threads());
            checks_start_ = Sdk().Checks();
            check_start_ = Sdk().CheckSeconds();
            machine_start_ = orx_bench::MachineLoad::Now();
        }
        if (counts())
            MeasureFloor(state.thread_index());
        schedule_start_ = ScheduleNow();
        processor_start_ = Processor();
    }

    // After the loop, with every scan of the run done.
    void Report(benchmark::State& state)
    {
        if (counts()) {
            mine_.processor = Processor() - processor_start_;
            mine_.schedule = ScheduleNow() - schedule_start_;
            MeasureFloor(state.thread_index());
        }
        run_totals.Add(mine_);
        if (!first_)
            return;
        const Totals all = run_totals.WaitForAll();
        // The engine reads the thread's processor clock twice around each check: that costs one
        // reading inside the check's time and one outside, taken out of both.
        const double reading = orx_bench::ThreadClockReadingSeconds();
        const double checks = Sdk().Checks() - checks_start_;
        const double check = Sdk().CheckSeconds() - check_start_ - checks * reading;
        const double own = all.processor - check - 2 * checks * reading;
        const double scans = static_cast<double>(state.iterations()) * state.threads();
        const double floor = all.floor_seconds / all.floor_messages;
        const double wanted = all.schedule.running + all.schedule.waiting;
        state.counters["floor_us"] = 1e6 * floor;
        state.counters["check_us"] = 1e6 * check / scans;
        state.counters["own_us"] = 1e6 * own / scans;
        state.counters["xfloor"] = own / scans / floor;
        state.counters["clock_us"] = 1e6 * reading;
        state.counters["waited%"] = wanted > 0 ? 100 * all.schedule.waiting / wanted : 0;
        state.counters["steal%"] = orx_bench::MachineLoad::Now().StealPercentSince(machine_start_);
    }

private:
    // About 2 MiB of messages copied and digested, on their processor time: a few milliseconds,
    // beside which the two clock readings cost nothing.
    void MeasureFloor(int thread)
    {
        const std::size_t count = std::max<std::size_t>(8, (2u << 20) / texts_.front().size());
        const double start = orx_bench::ThreadProcessorSeconds();
        for (std::size_t i = 0; i < count; ++i)
            CopyAndDigest(texts_[(thread + i) % texts_.size()]);
        mine_.floor_seconds += orx_bench::ThreadProcessorSeconds() - start;
        mine_.floor_messages += static_cast<double>(count);
    }
    bool counts() const { return first_ || !process_wide_; }
    double Processor() const
    {
        return process_wide_ ? orx_bench::ProcessProcessorSeconds()
                             : orx_bench::ThreadProcessorSeconds();
    }
    orx_bench::Schedule ScheduleNow() const
    {
        if (!process_wide_)
            return orx_bench::OwnSchedule();
        const orx_bench::ProcessSchedule process = orx_bench::ScheduleOfProcess(getpid());
        orx_bench::Schedule all = process.main;
        return all += process.others;
    }

    const bool first_;
    const bool process_wide_;
    const std::vector<std::string>& texts_;
    double checks_start_ = 0;
    double check_start_ = 0;
    orx_bench::MachineLoad machine_start_;
    orx_bench::Schedule schedule_start_;
    double processor_start_ = 0;
    Totals mine_;
};

void BM_Harness(benchmark::State& state)
{
    Fixture& sdk = Sdk();
    const std::vector<_zaf_message_t>& messages = sdk.messages[kSmall];
    int next = state.thread_index();
    for (auto _ : state) {
        benchmark::DoNotOptimize(messages[next % kMessages]);
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor alone, for its messages per second at each number of threads: what the machine
// lets any filter reach.
void BM_ReadAndMd5(benchmark::State& state)
{
    Fixture& sdk = Sdk();
    const std::vector<std::string>& texts = sdk.texts[state.range(0)];
    int next = state.thread_index();
    for (auto _ : state) {
        CopyAndDigest(texts[next % kMessages]);
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ScanSync(benchmark::State& state)
{
    Fixture& sdk = Sdk();
    const std::vector<_zaf_message_t>& messages = sdk.messages[state.range(0)];
    int next = state.thread_index();
    Split split(state, false);
    for (auto _ : state) {
        _zaf_check_result_t result = 0;
        if (ZAF_ScanMessage(sdk.engine, messages[next % kMessages], &result) != NOT_SPAM)
            state.SkipWithError("scan failed");
        ZAF_DestroyCheckResult(result);
        ++next;
    }
    split.Report(state);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Each benchmark thread keeps up to 32 of its own scans in flight; once all 32 are out it waits
// until half of them came back, so that it is woken once per 16 scans and its own signalling
// stays out of the figure.
struct Completions {
    static void Done(_zaf_scan_id_t, _zaf_status_t, _zaf_check_result_t, void* context)
    {
        auto& self = *static_cast<Completions*>(context);
        std::lock_guard<std::mutex> guard(self.mutex);
        if (++self.done == self.awaited)
            self.changed.notify_one();
    }
    void WaitUntil(std::int64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        awaited = count;
        changed.wait(lock, [&] { return done >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t done = 0;
    std::int64_t awaited = -1;
};

void BM_ScanAsync(benchmark::State& state)
{
    constexpr std::int64_t kInFlight = 32;
    Fixture& sdk = Sdk();
    const std::vector<_zaf_message_t>& messages = sdk.messages[state.range(0)];
    Completions completions;
    std::int64_t submitted = 0;
    // Scans known to be done, without a look under the lock.
    std::int64_t known_done = 0;
    int next = state.thread_index();
    Split split(state, true);
    for (auto _ : state) {
        if (submitted - known_done >= kInFlight) {
            known_done = submitted - kInFlight / 2;
            completions.WaitUntil(known_done);
        }
        if (ZAF_ScanMessageAsync(sdk.engine, messages[next % kMessages], &Completions::Done,
                                 nullptr, &completions) != ZAF_S_OK)
            state.SkipWithError("queueing failed");
        ++submitted;
        ++next;
    }
    completions.WaitUntil(submitted);
    // Every thread has queued its last scan by now; the split counts them all done.
    if (state.thread_index() == 0)
        ZAF_WaitAllAsyncScans(sdk.engine);
    split.Report(state);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Harness);
BENCHMARK(BM_ReadAndMd5)->Arg(kSmall)->Arg(kLarge)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_ScanSync)->Arg(kSmall)->Arg(kLarge)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_ScanAsync)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
