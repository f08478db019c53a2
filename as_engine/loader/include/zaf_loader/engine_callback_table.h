// The table of C callbacks that engine plugins receive from the loader: how they allocate and
// how they trace. Plugins read it by layout, so the order and widths of its words are fixed.
#pragma once

#include <cstddef>

#include "ZUtils/zaf_allocator.h"
#include "orx/itracer.h"

namespace zaf_engine {

// (engine log level 1..7, text, its length); the same form as the engine library's log sink.
using EngineTraceCallback = void (*)(int level, const char* text, int length);

struct EngineCallbackTable {
    ZafAllocator* allocation;
    EngineTraceCallback trace;
    orx::ITracer* tracer;
};

static_assert(offsetof(EngineCallbackTable, allocation) == 0);
static_assert(offsetof(EngineCallbackTable, trace) == sizeof(void*));
static_assert(offsetof(EngineCallbackTable, tracer) == 2 * sizeof(void*));
static_assert(sizeof(EngineCallbackTable) == 3 * sizeof(void*));
#if defined(__i386__)
static_assert(sizeof(EngineCallbackTable) == 12 && sizeof(ZafAllocator) == 16);
#endif

}  // namespace zaf_engine
