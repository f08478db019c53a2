#pragma once

#include "orx/iobject.h"
#include "orx/irandom_access_io.h"
#include "orx/itrace_file_set.h"

namespace orx {

class ITraceSink;

// Makes trace file sets. A set whose first file cannot be opened yet is handed out all the
// same; it tries again before later records.
class ITraceFileSetFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x9AEB6639;

    virtual result_t Create(const TraceFileSetConfig* settings, ITraceSink** out) = 0;
    // `header_text` (may be null) goes into the opening lines of every file of the set.
    virtual result_t Create(const TraceFileSetConfig* settings, const char* header_text,
                            ITraceSink** out) = 0;
    // Enciphered output is not supported: a non-empty `output_key` gives eNotImplemented.
    virtual result_t Create(const TraceFileSetConfig* settings, const char* header_text,
                            const ConstByteRange* output_key, ITraceSink** out) = 0;

protected:
    ~ITraceFileSetFactory() = default;
};

}  // namespace orx
