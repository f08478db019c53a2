// The module-wide engine callback table: filled from the services of the first loader alive,
// bracketed by the loader count, and the C callbacks it carries. The engine trace lines of the
// module (exception lines, transport failures) go through the same trace callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/iallocator.h"
#include "orx/itracer.h"
#include "zaf_loader/engine_callback_table.h"

namespace zaf_engine {

// The callbacks of the table's allocation record: the user data is the orx::IAllocator.
void* ORXMalloc(void* user_data, std::size_t size);
void* ORXRealloc(void* user_data, void* block, std::size_t size);
void ORXFree(void* user_data, void* block);
// Writes `length` bytes of `text` (cut at its zero, the rest zero-filled) to the table's tracer
// at the trace level of the engine level; does nothing without a tracer. The line holds a
// reference on the tracer while it is written, whichever loader goes meanwhile. Never fails.
void ORXTraceCallback(int level, const char* text, int length);

// Engine log levels 1..7 as trace levels (200, 300, 500, 600, 700, 800, 900); any other gives 0.
std::uint32_t EngineLevelToTraceLevel(int level);

// Fills the table from these services when the calling loader is the only one alive (the
// loader count is 1), and makes ORXTraceCallback the engine library's log sink; later loaders
// share the table as it is. Returns the table's address in both cases.
EngineCallbackTable* InitEngineCallbackTable(orx::IAllocator* allocator, orx::ITracer* tracer);

// A formatted engine line (snprintf into 1,000 bytes, cut to fit) at an engine level.
void TraceEngineLine(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "Exception in (<operation>), content (<text>)" at engine level 2.
void TraceExceptionLine(const char* operation, const char* text);

// The loader count: a loader holds one of these for its whole life. The first one alive fills
// the callback table; when the last one goes, the module drops its references to the table's
// allocator and tracer, and the table's allocation record and tracer word name none from then
// on (its allocation callbacks answer null, its trace callback discards).
class GContextHolder {
public:
    GContextHolder(orx::IAllocator* allocator, orx::ITracer* tracer);
    GContextHolder(const GContextHolder&) = delete;
    GContextHolder& operator=(const GContextHolder&) = delete;
    ~GContextHolder();

    EngineCallbackTable* table() const { return table_; }

private:
    EngineCallbackTable* table_;
};

// The number of loaders alive (for diagnosis and tests).
std::uint32_t LoaderCount();

}  // namespace zaf_engine
