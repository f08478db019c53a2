#pragma once

#include "orx/iobject.h"
#include "orx/irandom_access_io.h"

namespace orx {

class ITraceSink;

// Makes trace file writers, each with its file open; offered by the synchronous and the
// asynchronous writer's factories alike.
class ITraceFileWriterFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x140002B4;

    virtual result_t CreateWriter(const char16_t* file_name, ITraceSink** out) = 0;
    // `header_text` (may be null) is written as a line of its own below the opening line.
    virtual result_t CreateWriter(const char16_t* file_name, const char* header_text,
                                  ITraceSink** out) = 0;
    // Enciphered output is not supported: a non-empty `output_key` gives eNotImplemented.
    virtual result_t CreateWriter(const char16_t* file_name, const char* header_text,
                                  const ConstByteRange* output_key, ITraceSink** out) = 0;

protected:
    ~ITraceFileWriterFactory() = default;
};

}  // namespace orx
