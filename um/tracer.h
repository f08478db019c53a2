// The URL-mask library's own trace facility: one process-wide tracer that holds the current
// logger. The library starts with a logger that discards everything, and the SDK installs no
// other, so its trace lines go nowhere unless a logger is set.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace um {

// Receives one finished trace line with its level.
class TraceLoggerI {
public:
    virtual void Log(const std::string& text, std::int32_t level) = 0;
    virtual ~TraceLoggerI() = default;
};

class Tracer {
public:
    // Never throws: the global tracer is built while the library loads.
    Tracer() noexcept;
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // The current logger; never null.
    const std::shared_ptr<TraceLoggerI>& logger() const { return logger_; }

private:
    // Not used by the global tracer.
    [[maybe_unused]] std::int32_t level_ = 0;
    std::ostringstream stream_;
    std::shared_ptr<TraceLoggerI> logger_;
};

// The library's tracer, built when the library is loaded.
extern Tracer GlobalTracer;

}  // namespace um
