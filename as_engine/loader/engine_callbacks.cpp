#include "engine_callbacks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "ZUtils/zaf_log.h"
#include "orx/objptr.h"

namespace zaf_engine {
namespace {

constexpr std::size_t kEngineLineSize = 1000;

// Everything below is changed only under `mutex`. The trace callback's tracer has a lock of its
// own, held only to take a reference: a line in flight keeps its tracer alive while the last
// loader gives the module's reference back.
struct ModuleState {
    std::recursive_mutex mutex;
    std::uint32_t loader_count = 0;
    ZafAllocator allocation{};
    EngineCallbackTable table{};
    orx::IAllocator* held_allocator = nullptr;
    orx::ITracer* held_tracer = nullptr;
    std::mutex trace_mutex;
    // The module's own reference (held_tracer) stands behind it while it is set.
    orx::ITracer* trace_tracer = nullptr;

    void SetTraceTracer(orx::ITracer* tracer)
    {
        std::lock_guard<std::mutex> lock(trace_mutex);
        trace_tracer = tracer;
    }

    // The trace callback's tracer with a reference for the caller; empty when there is none.
    orx::objptr_t<orx::ITracer> TraceTracer()
    {
        orx::objptr_t<orx::ITracer> tracer;
        std::lock_guard<std::mutex> lock(trace_mutex);
        if (trace_tracer) {
            trace_tracer->AddRef();
            *tracer.Ref() = trace_tracer;
        }
        return tracer;
    }

    // The references of the table's services go back; the table keeps its callbacks, which from
    // now on reach no allocator and no tracer.
    void DropServices()
    {
        SetTraceTracer(nullptr);
        allocation.user_data = nullptr;
        table.tracer = nullptr;
        orx::IAllocator* allocator = std::exchange(held_allocator, nullptr);
        orx::ITracer* tracer = std::exchange(held_tracer, nullptr);
        if (allocator)
            allocator->Release();
        if (tracer)
            tracer->Release();
    }

    // At process exit the references still held are given back.
    ~ModuleState() { DropServices(); }
};

ModuleState& State()
{
    static ModuleState state;
    return state;
}

// The allocator's sizes are 32-bit: a larger request cannot be served.
bool FitsAllocator(std::size_t size)
{
    return size <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

std::uint32_t EngineLevelToTraceLevel(int level)
{
    static constexpr std::uint32_t kMap[] = {orx::kTraceCritical,  orx::kTraceError,
                                             orx::kTraceWarning,   orx::kTraceImportant,
                                             orx::kTraceInfo,      orx::kTraceDebug,
                                             orx::kTracePrint};
    return level >= 1 && level <= 7 ? kMap[level - 1] : orx::kTraceNone;
}

void* ORXMalloc(void* user_data, std::size_t size)
{
    try {
        if (!user_data || !FitsAllocator(size))
            return nullptr;
        return static_cast<orx::IAllocator*>(user_data)->Alloc(static_cast<std::uint32_t>(size));
    } catch (const std::exception& e) {
        TraceExceptionLine("ORXMalloc", e.what());
    } catch (...) {
    }
    return nullptr;
}

void* ORXRealloc(void* user_data, void* block, std::size_t size)
{
    try {
        if (!user_data || !FitsAllocator(size))
            return nullptr;
        return static_cast<orx::IAllocator*>(user_data)->Realloc(
            block, static_cast<std::uint32_t>(size));
    } catch (const std::exception& e) {
        TraceExceptionLine("ORXRealloc", e.what());
    } catch (...) {
    }
    return nullptr;
}

void ORXFree(void* user_data, void* block)
{
    try {
        if (user_data)
            static_cast<orx::IAllocator*>(user_data)->Free(block);
    } catch (...) {
    }
}

void ORXTraceCallback(int level, const char* text, int length)
{
    try {
        if (length < 0)
            return;
        const orx::objptr_t<orx::ITracer> tracer = State().TraceTracer();
        if (!tracer)
            return;
        const auto size = static_cast<std::uint32_t>(length);
        char* record = nullptr;
        if (orx::Failed(tracer->AllocMessage(EngineLevelToTraceLevel(level), &record, size)) ||
            !record)
            return;
        const std::size_t copied = text ? strnlen(text, size) : 0;
        if (copied)
            std::memcpy(record, text, copied);
        std::memset(record + copied, 0, size - copied);
        tracer->WriteMessage(record, length);
    } catch (...) {
    }
}

EngineCallbackTable* InitEngineCallbackTable(orx::IAllocator* allocator, orx::ITracer* tracer)
{
    ModuleState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (state.loader_count > 1)
        return &state.table;
    if (allocator)
        allocator->AddRef();
    if (tracer)
        tracer->AddRef();
    state.DropServices();
    state.allocation = ZafAllocator{ORXMalloc, ORXRealloc, ORXFree, allocator};
    state.table = EngineCallbackTable{&state.allocation, ORXTraceCallback, tracer};
    state.held_allocator = allocator;
    state.held_tracer = tracer;
    state.SetTraceTracer(tracer);
    log_sink.store(ORXTraceCallback);
    return &state.table;
}

void TraceEngineLine(int level, const char* format, ...)
{
    char line[kEngineLineSize];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (n < 0)
        return;
    ORXTraceCallback(level, line, static_cast<int>(std::strlen(line)));
}

void TraceExceptionLine(const char* operation, const char* text)
{
    TraceEngineLine(ZAF_LOG_ERROR, "Exception in (%s), content (%s)", operation, text);
}

GContextHolder::GContextHolder(orx::IAllocator* allocator, orx::ITracer* tracer)
{
    ModuleState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    ++state.loader_count;
    table_ = InitEngineCallbackTable(allocator, tracer);
}

GContextHolder::~GContextHolder()
{
    ModuleState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (--state.loader_count == 0)
        state.DropServices();
}

std::uint32_t LoaderCount()
{
    ModuleState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    return state.loader_count;
}

}  // namespace zaf_engine
