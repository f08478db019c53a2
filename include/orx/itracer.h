#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

class ITraceSink;

// Trace levels; a record passes when its level is at or below the tracer's level.
enum TraceLevel : std::uint32_t {
    kTraceNone = 0,
    kTraceAlways = 100,
    kTraceCritical = 200,
    kTraceError = 300,
    kTraceDanger = 400,
    kTraceWarning = 500,
    kTraceImportant = 600,
    kTraceInfo = 700,
    kTraceDebug = 800,
    kTracePrint = 900,
    kTraceAny = 1000,
};

// Size of the record that trace sites ask for first.
constexpr std::uint32_t kTraceRecordSize = 512;

class ITracer : public IObject {
public:
    static constexpr iid_t interface_id = 0x6EF3329B;
    static constexpr iid_t service_id = interface_id;

    // With *record null: eNotMatched (nothing allocated) when `level` is above the tracer's or no
    // sink is set, else a new record of `size` bytes. With *record set: grows it to `size`
    // bytes keeping its content, whatever the level; on failure the record is freed, *record
    // cleared and eOutOfMemory returned. A null `record` gives eInvalidArg.
    virtual result_t AllocMessage(std::uint32_t level, char** record, std::uint32_t size) = 0;
    // Hands the record (length -1: up to its zero) to the sink and frees it in every case;
    // returns the sink's result, or sFalse without a sink.
    virtual result_t WriteMessage(char* record, std::int32_t length) = 0;
    virtual result_t SetSink(ITraceSink* sink) = 0;
    virtual result_t GetSink(ITraceSink** out) = 0;
    virtual result_t SetLevel(std::uint32_t level) = 0;
    virtual result_t GetLevel(std::uint32_t* out) = 0;

protected:
    ~ITracer() = default;
};

}  // namespace orx
