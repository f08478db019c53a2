// Cost of a trace site. A refused level should cost the one AllocMessage call and nothing for
// the operands; an accepted short record costs the formatting plus the tracer's allocation and
// release of the record (here malloc and free, the floor of any real tracer).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ios>

#include "orx/trace_message.h"

namespace {

// Takes records up to its level and throws them away.
class DiscardingTracer final : public orx::ITracer {
public:
    explicit DiscardingTracer(std::uint32_t level) : level_(level) {}

    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t, void** out) override
    {
        *out = nullptr;
        return orx::eNoInterface;
    }
    orx::result_t AllocMessage(std::uint32_t level, char** record, std::uint32_t size) override
    {
        if (!*record && level > level_)
            return orx::eNotMatched;
        void* block = std::realloc(*record, size);
        if (!block) {
            std::free(*record);
            *record = nullptr;
            return orx::eOutOfMemory;
        }
        *record = static_cast<char*>(block);
        return orx::sOk;
    }
    orx::result_t WriteMessage(char* record, std::int32_t length) override
    {
        benchmark::DoNotOptimize(length);
        std::free(record);
        return orx::sOk;
    }
    orx::result_t SetSink(orx::ITraceSink*) override { return orx::sOk; }
    orx::result_t GetSink(orx::ITraceSink** out) override
    {
        *out = nullptr;
        return orx::sOk;
    }
    orx::result_t SetLevel(std::uint32_t level) override
    {
        level_ = level;
        return orx::sOk;
    }
    orx::result_t GetLevel(std::uint32_t* out) override
    {
        *out = level_;
        return orx::sOk;
    }

private:
    std::uint32_t level_;
};

// Reference: the loop and the operands alone.
void BM_Harness(benchmark::State& state)
{
    std::int32_t value = 12345;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Harness);

void BM_RefusedTrace(benchmark::State& state)
{
    DiscardingTracer tracer(orx::kTraceError);
    orx::ITracer* sink = &tracer;
    benchmark::DoNotOptimize(sink);
    std::int32_t value = 12345;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        ORX_TRACE(sink, orx::kTraceDebug) << "refused " << value << " at " << std::hex << 255u;
    }
}
BENCHMARK(BM_RefusedTrace);

void BM_AcceptedTrace(benchmark::State& state)
{
    DiscardingTracer tracer(orx::kTraceAny);
    orx::ITracer* sink = &tracer;
    benchmark::DoNotOptimize(sink);
    std::int32_t value = 12345;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        ORX_TRACE(sink, orx::kTraceDebug) << "accepted " << value << " at " << std::hex << 255u;
    }
}
BENCHMARK(BM_AcceptedTrace);

}  // namespace
