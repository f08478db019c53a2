#include "zafsdk/source/engine_tracing.h"

#include "oem/helpers/qd_sdk/engine_tracer.h"
#include "oem/helpers/qd_sdk/loaded_module.h"
#include "oem/helpers/qd_sdk/trace_mgr.h"
#include "orx/exception.h"
#include "orx/filesystem.h"

namespace zafsdk {
namespace {

class ConfiguredTracing final : public EngineTracing {
public:
    ConfiguredTracing()
        : configuration_file_(orx::filesystem::MakeAbsoluteToExecutable(kTraceConfigurationFile))
    {
    }

    ~ConfiguredTracing() override
    {
        // The reconfigurator stops and joins without throwing; then the manager leaves the
        // tracer without a sink.
        reconfigurator_.reset();
        trace_mgr_.reset();
    }

    qd_sdk::TraceSettings Start(orx::IServiceLocator* locator, void* services_module) override
    {
        locator_ = locator;
        module_.handle = services_module;
        qd_sdk::TraceSettings settings;
        try {
            qd_sdk::LoadTraceConfiguration(settings, locator, configuration_file_);
            qd_sdk::TraceSettings::Dump(settings, qd_sdk::GetEngineTracer(locator));
        } catch (const orx::Exception&) {
            // Start-up goes on with the settings as they stand; the reconfigurator reports a
            // file that stays unreadable.
        }
        trace_mgr_ = std::make_unique<qd_sdk::TraceMgr>(locator, module_, "", "zaf_");
        trace_mgr_->ApplySettings(settings);
        return settings;
    }

    void Watch(qd_sdk::TraceSettingsListener& listener) override
    {
        reconfigurator_.reset();
        reconfigurator_ = std::make_unique<qd_sdk::Reconfigurator>(locator_, *trace_mgr_, listener);
        reconfigurator_->Start(configuration_file_);
    }

    void Stop() override
    {
        if (reconfigurator_)
            reconfigurator_->Stop();
        reconfigurator_.reset();
    }

private:
    const std::string configuration_file_;
    orx::IServiceLocator* locator_ = nullptr;
    qd_sdk::LoadedModule module_;
    std::unique_ptr<qd_sdk::TraceMgr> trace_mgr_;
    std::unique_ptr<qd_sdk::Reconfigurator> reconfigurator_;
};

}  // namespace

std::unique_ptr<EngineTracing> MakeConfiguredEngineTracing()
{
    return std::make_unique<ConfiguredTracing>();
}

}  // namespace zafsdk
