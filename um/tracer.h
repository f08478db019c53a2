// The URL-mask library's own trace facility: one process-wide tracer that holds the current
// logger. The library starts with a logger that discards everything, and the SDK installs no
// other, so its trace lines go nowhere unless a logger is set.
//
// The tracer takes no lock: a logger is replaced at start-up, before other threads write
// messages. A message keeps its own reference to the logger it began with, so replacing the
// logger (also from inside a logger's Log) never pulls it from under a message in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace um {

// Any other value is written like Info.
enum class TraceLevel : std::int32_t {
    Info = 0,
    Warning = 1,
    Debug = 2,
};

// The levels the loaders write with: Info for statistics, Warning for load errors.
constexpr TraceLevel Info() { return TraceLevel::Info; }
constexpr TraceLevel Debug() { return TraceLevel::Debug; }
constexpr TraceLevel Warning() { return TraceLevel::Warning; }

// Receives one finished trace line with its level.
class TraceLoggerI {
public:
    virtual void Log(const std::string& text, TraceLevel level) = 0;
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

    // Replaces the logger and releases the old one; null puts the discarding logger back.
    void SetLogger(std::shared_ptr<TraceLoggerI> logger) noexcept;

private:
    // Not used by the global tracer.
    [[maybe_unused]] std::int32_t level_ = 0;
    std::ostringstream stream_;
    std::shared_ptr<TraceLoggerI> logger_;
};

// The library's tracer, built when the library is loaded.
extern Tracer GlobalTracer;

// SetLogger on the global tracer.
void SetTraceLogger(std::shared_ptr<TraceLoggerI> logger) noexcept;

// Installs a logger that writes each line to standard output after a five-character prefix of
// its level ("INF: ", "WRN: ", "DBG: ").
void UseStdoutLogger();

}  // namespace um
