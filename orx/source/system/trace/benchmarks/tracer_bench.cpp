// One trace line through the tracer, at a refused and at an accepted level, beside the harness.
//
// Where the time goes: a refused line is one AllocMessage call that compares the level (and
// looks at the sink) and returns; its operands are neither evaluated into text nor formatted,
// which the "formatted" counter shows. An accepted line adds one record block from the
// allocator, the formatting of the operands into it, the real-time clock read, the thread id
// and getpid for the record, the read lock around the sink fetch, the sink call and the free;
// getpid is a system call on every line and costs more than all the rest. The harness case
// measures the loop and the operand values alone. The sink discards records, so no output is
// measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "orx/format_stream.h"
#include "orx/generic_object_factory.h"
#include "orx/itrace_sink.h"
#include "orx/objptr.h"
#include "orx/trace_message.h"
#include "orx/tracer.h"
#include "orx_test/scriptable_locator.h"

namespace {

// The services' default allocator: malloc, realloc and free.
class HeapAllocator final : public orx::IAllocator {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        *out = iid == 0 || iid == orx::IAllocator::interface_id ? this : nullptr;
        return *out ? orx::sOk : orx::eNoInterface;
    }
    void* Alloc(std::uint32_t size) override { return std::malloc(size); }
    void* Realloc(void* block, std::uint32_t size) override { return std::realloc(block, size); }
    void Free(void* block) override { std::free(block); }
};

class DiscardingSink final : public orx::ITraceSink {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        *out = iid == 0 || iid == orx::ITraceSink::interface_id ? this : nullptr;
        return *out ? orx::sOk : orx::eNoInterface;
    }
    orx::result_t Write(const orx::TraceRecord* record) override
    {
        benchmark::DoNotOptimize(record->body_end);
        return orx::sOk;
    }
};

// An operand that counts how often it is formatted.
struct CountedOperand {
    std::uint32_t value;
    std::int64_t* formatted;
};

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const CountedOperand& operand)
{
    ++*operand.formatted;
    return stream << operand.value;
}

class TracerFixture {
public:
    TracerFixture()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        void* factory = nullptr;
        orx::CreateGenericObjectFactory<orx::Tracer>(&locator_, orx::IObjectFactory::interface_id,
                                                     &factory);
        auto* object_factory = static_cast<orx::IObjectFactory*>(factory);
        object_factory->CreateInstance(&locator_, orx::ITracer::interface_id,
                                       reinterpret_cast<void**>(tracer_.Ref()));
        object_factory->Release();
        tracer_->SetSink(&sink_);
        tracer_->SetLevel(orx::kTraceInfo);
    }

    orx::ITracer* tracer() const { return tracer_.get(); }

private:
    HeapAllocator allocator_;
    DiscardingSink sink_;
    orx_test::ScriptableLocator locator_;
    orx::objptr_t<orx::ITracer> tracer_;
};

void TraceLine(benchmark::State& state, std::uint32_t level)
{
    TracerFixture fixture;
    std::int64_t formatted = 0;
    std::uint32_t value = 0;
    for (auto _ : state) {
        ORX_TRACE(fixture.tracer(), level)
            << "orx_tim\t" << "Cancel:" << "(" << CountedOperand{++value, &formatted} << ")";
    }
    state.counters["formatted"] = static_cast<double>(formatted);
}

void BM_Harness(benchmark::State& state)
{
    std::uint32_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(++value);
}
BENCHMARK(BM_Harness);

void BM_RefusedLine(benchmark::State& state) { TraceLine(state, orx::kTraceDebug); }
BENCHMARK(BM_RefusedLine);

void BM_AcceptedLine(benchmark::State& state) { TraceLine(state, orx::kTraceInfo); }
BENCHMARK(BM_AcceptedLine);

}  // namespace
