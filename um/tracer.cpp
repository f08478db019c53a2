#include "um/tracer.h"

#include <iostream>

namespace um {
namespace {

class NullLogger final : public TraceLoggerI {
public:
    void Log(const std::string&, TraceLevel) override {}
};

class StdoutLogger final : public TraceLoggerI {
public:
    void Log(const std::string& text, TraceLevel level) override
    {
        std::cout << LevelPrefix(level) << text << std::endl;
    }

private:
    static const char* LevelPrefix(TraceLevel level)
    {
        switch (level) {
        case TraceLevel::Warning:
            return "WRN: ";
        case TraceLevel::Debug:
            return "DBG: ";
        default:
            return "INF: ";
        }
    }
};

NullLogger null_logger;

// One shared NullLogger that no pointer owns: the aliasing form of shared_ptr allocates
// nothing and cannot fail.
std::shared_ptr<TraceLoggerI> DiscardingLogger() noexcept
{
    return std::shared_ptr<TraceLoggerI>(std::shared_ptr<void>(), &null_logger);
}

}  // namespace

// The string stream starts empty and takes no memory.
Tracer::Tracer() noexcept : logger_(DiscardingLogger()) {}

void Tracer::SetLogger(std::shared_ptr<TraceLoggerI> logger) noexcept
{
    logger_ = logger ? std::move(logger) : DiscardingLogger();
}

Tracer GlobalTracer;

void SetTraceLogger(std::shared_ptr<TraceLoggerI> logger) noexcept
{
    GlobalTracer.SetLogger(std::move(logger));
}

void UseStdoutLogger()
{
    SetTraceLogger(std::make_shared<StdoutLogger>());
}

}  // namespace um
