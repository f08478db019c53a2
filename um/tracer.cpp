#include "um/tracer.h"

namespace um {
namespace {

class NullLogger final : public TraceLoggerI {
public:
    void Log(const std::string&, std::int32_t) override {}
};

NullLogger null_logger;

}  // namespace

// The start logger is one shared NullLogger that no pointer owns (the aliasing form of
// shared_ptr allocates nothing and cannot fail). The string stream starts empty and takes no
// memory either.
Tracer::Tracer() noexcept : logger_(std::shared_ptr<void>(), &null_logger) {}

Tracer GlobalTracer;

}  // namespace um
