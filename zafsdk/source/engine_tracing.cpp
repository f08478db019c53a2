#include "zafsdk/source/engine_tracing.h"

namespace zafsdk {
namespace {

class TracingOff final : public EngineTracing {
public:
    void Start(orx::IServiceLocator*, void*) override {}
    void Watch() override {}
    void Stop() override {}
};

}  // namespace

std::unique_ptr<EngineTracing> MakeDefaultEngineTracing()
{
    return std::make_unique<TracingOff>();
}

}  // namespace zafsdk
