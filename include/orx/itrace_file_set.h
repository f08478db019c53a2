// A rolling set of trace files in one folder, named by a prefix and the local time of opening.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/irandom_access_io.h"
#include "orx/vector.h"

namespace orx {

struct TraceFileSetConfig {
    // Periods after which a new file is started; other values behave as kNever.
    enum : std::uint32_t { kNever = 0, kMonthly = 1, kWeekly = 2, kDaily = 3, kHourly = 4 };

    // Start of every file name of the set; must not be empty.
    string_t Prefix;
    // Created with its parents when missing.
    string_t Folder;
    std::uint32_t Period = kNever;
    // Bytes; a new file is started before a record once the current one is larger. 0: no limit.
    std::uint64_t MaxFileSize = 0;
    // Files of the set kept after a rotation; 0: no limit.
    std::uint32_t MaxFileCount = 0;
    // Bytes the files of the set may take together after a rotation; 0: no limit. Needs a
    // MaxFileSize no larger than itself.
    std::uint64_t MaxTotalSize = 0;
    // At creation, continue the newest file of the set instead of starting a new one.
    std::uint8_t AppendToLast = 0;
};

// The settings cross module boundaries (the SDK hands them to the services module).
#if defined(__i386__)
static_assert(offsetof(TraceFileSetConfig, Prefix) == 0);
static_assert(offsetof(TraceFileSetConfig, Folder) == 32);
static_assert(offsetof(TraceFileSetConfig, Period) == 64);
static_assert(offsetof(TraceFileSetConfig, MaxFileSize) == 68);
static_assert(offsetof(TraceFileSetConfig, MaxFileCount) == 76);
static_assert(offsetof(TraceFileSetConfig, MaxTotalSize) == 80);
static_assert(offsetof(TraceFileSetConfig, AppendToLast) == 88);
static_assert(sizeof(TraceFileSetConfig) == 92);
#endif

class ITraceFileSet : public IObject {
public:
    static constexpr iid_t interface_id = 0x6C0F9B1D;

    // eInvalidArg for settings that are not valid; sFalse when the new file could not be opened.
    virtual result_t SetSettings(const TraceFileSetConfig* settings) = 0;
    virtual result_t GetSettings(TraceFileSetConfig* out) = 0;
    // For files opened later; null empties it.
    virtual result_t SetHeaderText(const char* text) = 0;
    virtual result_t GetHeaderText(string8_t& out) = 0;
    // Enciphered output is not supported: a non-empty key gives eNotImplemented. An empty one
    // starts a new file (sFalse when it could not be opened).
    virtual result_t SetOutputKey(const ConstByteRange* key) = 0;
    virtual result_t GetOutputKey(vector_t<std::uint8_t>& out) = 0;

protected:
    ~ITraceFileSet() = default;
};

}  // namespace orx
