#include "zafsdk/source/engine_tracing.h"

#include <exception>

#include "oem/helpers/qd_sdk/engine_tracer.h"
#include "oem/helpers/qd_sdk/loaded_module.h"
#include "oem/helpers/qd_sdk/trace_error_report.h"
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
        orx::ITracer* tracer = qd_sdk::GetEngineTracer(locator);
        qd_sdk::TraceSettings settings;
        // Start-up goes on with the settings as they stand; the failure is reported once they
        // are applied, in the trace they give when they give one.
        std::exception_ptr reading_failure;
        try {
            qd_sdk::LoadTraceConfiguration(settings, locator, configuration_file_);
            qd_sdk::TraceSettings::Dump(settings, tracer);
        } catch (const orx::Exception&) {
            reading_failure = std::current_exception();
        }
        const auto report_reading_failure = [&] {
            if (!reading_failure)
                return;
            try {
                std::rethrow_exception(reading_failure);
            } catch (const std::exception&) {
                report_.ReportCurrentException(tracer, "Error loading '" + configuration_file_ + "': ");
            }
        };
        trace_mgr_ = std::make_unique<qd_sdk::TraceMgr>(locator, module_, "", "zaf_");
        try {
            trace_mgr_->ApplySettings(settings);
        } catch (const std::exception&) {
            // Most often a log file that cannot be made: the engine cannot start, and the trace
            // that would say why is not there.
            report_reading_failure();
            report_.ReportCurrentException(tracer, "");
            throw;
        }
        report_reading_failure();
        return settings;
    }

    void Watch(qd_sdk::TraceSettingsListener& listener) override
    {
        reconfigurator_.reset();
        reconfigurator_ = std::make_unique<qd_sdk::Reconfigurator>(
            locator_, *trace_mgr_, listener, qd_sdk::ReconfiguratorPeriod, &report_);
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
    // Shared with the reconfigurator, which it outlives.
    qd_sdk::TraceErrorReport report_;
    std::unique_ptr<qd_sdk::Reconfigurator> reconfigurator_;
};

}  // namespace

std::unique_ptr<EngineTracing> MakeConfiguredEngineTracing()
{
    return std::make_unique<ConfiguredTracing>();
}

}  // namespace zafsdk
