#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

class ITraceSink;

// The configuration face of the tracer: the same operations as the last four of ITracer.
class ITracerControl : public IObject {
public:
    static constexpr iid_t interface_id = 0xFA0CE748;

    virtual result_t SetSink(ITraceSink* sink) = 0;
    virtual result_t GetSink(ITraceSink** out) = 0;
    virtual result_t SetLevel(std::uint32_t level) = 0;
    virtual result_t GetLevel(std::uint32_t* out) = 0;

protected:
    ~ITracerControl() = default;
};

}  // namespace orx
