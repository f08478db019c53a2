// The contract of every trace sink: the record that travels down a sink chain and the names of
// the trace levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/iobject.h"
#include "orx/itracer.h"

namespace orx {

// One trace line on its way to a destination. The caller owns every text range and keeps it
// alive only for the duration of Write; ranges are [begin, end) and not zero-terminated, except
// that a non-empty category begins a zero-terminated text.
struct TraceRecord {
    const char* message_begin;
    const char* message_end;
    // Written before the body; a formatter replaces it with its expanded prefix.
    const char* prefix_begin;
    const char* prefix_end;
    const char* body_begin;
    const char* body_end;
    // Printed by "%C".
    const char* category_begin;
    const char* category_end;
    // The writing thread's handle, widened with sign extension on 32-bit targets.
    std::int64_t thread_id;
    // Printed by "%D".
    std::uint64_t context_number;
    // UTC time stamp: 100-ns ticks since 1601-01-01 00:00 UTC.
    std::int64_t time;
    std::uint32_t level;
    std::int32_t process_id;
};

// The record crosses module boundaries: eight pointers, then the 64-bit and 32-bit fields.
static_assert(offsetof(TraceRecord, category_end) == 7 * sizeof(void*));
static_assert(offsetof(TraceRecord, thread_id) == 8 * sizeof(void*));
static_assert(offsetof(TraceRecord, context_number) == 8 * sizeof(void*) + 8);
static_assert(offsetof(TraceRecord, time) == 8 * sizeof(void*) + 16);
static_assert(offsetof(TraceRecord, level) == 8 * sizeof(void*) + 24);
static_assert(offsetof(TraceRecord, process_id) == 8 * sizeof(void*) + 28);
static_assert(sizeof(TraceRecord) == 8 * sizeof(void*) + 32);
#if defined(__i386__)
static_assert(sizeof(TraceRecord) == 64 && offsetof(TraceRecord, thread_id) == 32 &&
              offsetof(TraceRecord, process_id) == 60);
#endif

// Final sinks write prefix, body and a newline; decorating sinks add to the record and pass it
// on. Write may be called from several threads at once.
class ITraceSink : public IObject {
public:
    static constexpr iid_t interface_id = 0x029286C5;

    // sOk when the line was written; sFalse when the sink has nowhere to write.
    virtual result_t Write(const TraceRecord* record) = 0;

protected:
    ~ITraceSink() = default;
};

// A record a final sink can write: present, its prefix and body ranges not running backwards.
inline bool IsWritableRecord(const TraceRecord* record)
{
    return record && record->prefix_begin <= record->prefix_end &&
           record->body_begin <= record->body_end;
}

// The three-letter name of a level: the level rounded down to a multiple of 100 picks "NON" 0
// to "ANY" 1000; anything above is "UNK".
constexpr const char* TraceLevelName(std::uint32_t level)
{
    constexpr const char* kNames[] = {"NON", "ALW", "CRT", "ERR", "DNG", "WRN",
                                      "IMP", "INF", "DBG", "PRN", "ANY"};
    const std::uint32_t index = level / 100;
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "UNK";
}

}  // namespace orx
