#pragma once

#include "orx/iobject.h"
#include "orx/string_fwd.h"

namespace orx {

class ITraceSink;

// The configuration of a formatter: its prefix format and the sink it passes records to.
class ITraceFormatter : public IObject {
public:
    static constexpr iid_t interface_id = 0x46295B21;

    virtual result_t GetFormat(string8_t& out) = 0;
    // `format` is a zero-terminated text of directives ("%X", "%p", ...) and C escapes.
    virtual result_t SetFormat(const char* format) = 0;
    // The next sink with a reference added, or null.
    virtual result_t GetNext(ITraceSink** out) = 0;
    virtual result_t SetNext(ITraceSink* next) = 0;

protected:
    ~ITraceFormatter() = default;
};

}  // namespace orx
