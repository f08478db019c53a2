// Scans per second through the C interface, synchronous and asynchronous, on 1 to 8 threads,
// beside the floor of the same messages: reading their bytes once and digesting them (MD5).
//
// The anti-spam check is a stand-in that answers at once, so what is measured is the SDK's own
// work on a message: the engine and message table locks, the message lease, the envelope copy
// with its MD5, the scan-result record, the check-result table and the trace calls at the
// default level (tracing off, so each refused record costs one comparison). Where the time
// goes, on an 8 KiB message: the MD5 is most of it; copying the message into the scan's
// envelope is the rest of the floor; the check result (its header and URL lists), the lease
// (a shared lock of the message's table shard and a count) and the result table's insertion and
// removal are the SDK's share above the floor. Asynchronous scans add the scan's registration,
// the pool's queueing, a thread hand-over and the callback's listing of the result; the pool
// has 8 check threads whatever the number of threads that queue. The reference case runs the
// harness alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx_test/temp_folder.h"
#include "zafsdk/source/api/engine_calls.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/md5.h"
#include "zafsdk/zafsdk.h"

namespace {

constexpr std::size_t kMessageSize = 8192;
constexpr int kMessages = 64;

// Answers every message as not spam, at once.
class InstantCheck final : public zafsdk::AntispamCheck {
public:
    void CheckMessage(const zafsdk::EngineSettings&, const zafsdk::MessageEnvelope& message,
                      zaf_engine::CheckDetails&, zafsdk::AntispamCheckResult& result,
                      std::uint8_t& hold_mark) override
    {
        result.md5 = message.md5;
        result.status = NOT_SPAM;
        result.method = "engine";
        hold_mark = 0;
    }
    bool ReloadAfterUpdate() override { return true; }
    void SetLogLevel(std::uint32_t) override {}
};

std::unique_ptr<zafsdk::AntispamCheck> MakeInstantCheck(orx::IServiceLocator*, const std::string&,
                                                        const std::string&, bool)
{
    return std::make_unique<InstantCheck>();
}

std::string MessageText(int index)
{
    std::string text = "From: a@example.org\r\nTo: b@example.org\r\nSubject: message " +
                       std::to_string(index) + "\r\n\r\n";
    while (text.size() < kMessageSize)
        text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(kMessageSize);
    return text;
}

// One engine for the whole program, initialised in process, with its messages.
struct Fixture {
    Fixture()
    {
        zafsdk::EngineOptions options;
        options.services_module = orx::string_t(QD_SERVICE_MODULE);
        options.antispam = &MakeInstantCheck;
        if (zafsdk::CreateEngine(&engine, 1, folder.File("work").c_str(),
                                 folder.File("bases").c_str(), options) != ZAF_S_OK)
            std::abort();
        for (_zaf_option_t option : {CLOUD, ANTI_PHISHING, REPUTATION_FILTERING})
            ZAF_DisableOption(engine, option);
        ZAF_SetMaxAsyncCheckThreads(engine, 8);
        if (ZAF_InitializeInprocMode(engine) != ZAF_S_OK)
            std::abort();
        for (int i = 0; i < kMessages; ++i) {
            texts.push_back(MessageText(i));
            _zaf_message_t message = 0;
            ZAF_PrepareMessage(&message, texts.back().data(),
                               static_cast<std::uint32_t>(texts.back().size()));
            ZAF_MessageAddRecipient(message, "b@example.org");
            messages.push_back(message);
        }
    }
    ~Fixture()
    {
        for (_zaf_message_t message : messages)
            ZAF_DestroyMessage(message);
        ZAF_DestroyEngine(engine);
    }

    orx_test::TempFolder folder;
    _zaf_engine_t engine = 0;
    std::vector<std::string> texts;
    std::vector<_zaf_message_t> messages;
};

Fixture& Sdk()
{
    static Fixture fixture;
    return fixture;
}

void BM_Reference(benchmark::State& state)
{
    Fixture& sdk = Sdk();
    int next = state.thread_index();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sdk.messages[next % kMessages]);
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: the message's bytes read once into a buffer of their own, and their MD5.
void BM_ReadAndMd5(benchmark::State& state)
{
    Fixture& sdk = Sdk();
    int next = state.thread_index();
    for (auto _ : state) {
        const std::string& text = sdk.texts[next % kMessages];
        std::string copy(text.data(), text.size());
        benchmark::DoNotOptimize(zafsdk::md5_hex(copy));
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
}

void BM_ScanSync(benchmark::State& state)
{
    Fixture& sdk = Sdk();
    int next = state.thread_index();
    for (auto _ : state) {
        _zaf_check_result_t result = 0;
        if (ZAF_ScanMessage(sdk.engine, sdk.messages[next % kMessages], &result) != NOT_SPAM)
            state.SkipWithError("scan failed");
        ZAF_DestroyCheckResult(result);
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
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
    Completions completions;
    std::int64_t submitted = 0;
    // Scans known to be done, without a look under the lock.
    std::int64_t known_done = 0;
    int next = state.thread_index();
    for (auto _ : state) {
        if (submitted - known_done >= kInFlight) {
            known_done = submitted - kInFlight / 2;
            completions.WaitUntil(known_done);
        }
        if (ZAF_ScanMessageAsync(sdk.engine, sdk.messages[next % kMessages], &Completions::Done,
                                 nullptr, &completions) != ZAF_S_OK)
            state.SkipWithError("queueing failed");
        ++submitted;
        ++next;
    }
    completions.WaitUntil(submitted);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
}

BENCHMARK(BM_Reference)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_ReadAndMd5)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_ScanSync)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_ScanAsync)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
