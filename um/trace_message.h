// One trace line of the URL-mask library, written on the stack by the code that traces:
//
//     um::TraceMessage line(um::GlobalTracer, um::Warning());
//     line << "DB Load: Mask " << index << " is out of range!";
//     line.Emit();
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "um/tracer.h"

namespace um {

class TraceMessage {
public:
    // Takes its own reference to the tracer's current logger.
    TraceMessage(const Tracer& tracer, TraceLevel level);
    TraceMessage(const TraceMessage&) = delete;
    TraceMessage& operator=(const TraceMessage&) = delete;

    // Texts and numbers as the standard streams write them in the classic locale.
    template <class T>
    TraceMessage& operator<<(const T& value)
    {
        stream_ << value;
        return *this;
    }
    // Wide text (code points) in its UTF-8 form.
    TraceMessage& operator<<(const std::u32string& text);

    // Hands what was written since the last Emit to the logger as one line, then starts over.
    void Emit();

private:
    TraceLevel level_;
    std::ostringstream stream_;
    std::shared_ptr<TraceLoggerI> logger_;
};

}  // namespace um
