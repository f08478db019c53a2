#include "oem/helpers/reconfigurator.h"

#include <atomic>
#include <new>
#include <thread>

#include "oem/helpers/event.h"
#include "oem/helpers/qd_sdk/trace_error_report.h"
#include "oem/helpers/qd_sdk/trace_mgr.h"
#include "oem/helpers/qd_sdk/trace_settings.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/locator_tracer_holder.h"
#include "orx/trace_message.h"

namespace qd_sdk {
namespace {

constexpr const char* kReconfigurator = "reconfigurator";
constexpr std::int32_t kEventLine = 40;
constexpr std::int32_t kStartLine = 57;
constexpr std::int32_t kStopLine = 66;
constexpr std::int32_t kWaitLine = 98;

}  // namespace

struct Reconfigurator::State {
    State(orx::IServiceLocator* locator, TraceMgr& mgr, TraceSettingsListener& settings_listener,
          std::int64_t period, TraceErrorReport* given_report)
        : services(locator),
          trace_mgr(mgr),
          listener(settings_listener),
          report(given_report ? *given_report : own_report),
          wait_milliseconds(static_cast<std::uint32_t>(period / 10'000))
    {
    }

    // The locator, and the tracer taken from it on first use.
    orx::LocatorTracerHolder services;
    TraceMgr& trace_mgr;
    TraceSettingsListener& listener;
    TraceErrorReport own_report;
    TraceErrorReport& report;
    const std::uint32_t wait_milliseconds;
    Event stop;
    std::atomic<std::thread::id> thread_id{};
};

// The thread's body: holds the state for as long as the thread runs.
class Reconfigurator::Loop final : public Thread::Task {
public:
    Loop(std::shared_ptr<State> state, std::string file_name)
        : state_(std::move(state)), file_name_(std::move(file_name))
    {
    }

    std::int32_t Run() override
    {
        state_->thread_id = std::this_thread::get_id();
        ORX_TRACE(Tracer(), orx::kTraceDebug) << "Reconfigurator thread started";
        try {
            RunTicks();
        } catch (const std::exception&) {
            state_->report.ReportCurrentException(Tracer(), "Error in reconfigurator thread: ");
        }
        ORX_TRACE(Tracer(), orx::kTraceDebug) << "Reconfigurator thread finished";
        return 0;
    }

    void Destroy() noexcept override { delete this; }

private:
    // Without a tracer the thread runs all the same and traces nothing.
    orx::ITracer* Tracer() const noexcept
    {
        try {
            return state_->services.GetTracer();
        } catch (...) {
            return nullptr;
        }
    }

    void RunTicks()
    {
        for (;;) {
            const orx::result_t waited = state_->stop.TimedWait(state_->wait_milliseconds);
            if (waited == orx::sOk)
                return;
            if (orx::Failed(waited))
                throw orx::CheckResultFailedException(kReconfigurator, kWaitLine, waited);
            Tick();
        }
    }

    // What a failed reading got up to is applied all the same. A record that cannot be applied
    // (a log file that cannot be made) leaves the trace as it was, and the listener without it,
    // until a later tick applies one: the thread goes on.
    void Tick()
    {
        TraceSettings settings;
        bool read = false;
        try {
            LoadTraceConfiguration(settings, state_->services.GetServiceLocator(), file_name_);
            read = true;
        } catch (const std::exception&) {
            ReportReloadFailure();
        }
        try {
            state_->trace_mgr.ApplySettings(settings);
        } catch (const std::exception&) {
            // One failure a tick: two that took turns would both be written at every tick.
            if (read)
                ReportReloadFailure();
            return;
        }
        state_->listener.OnTraceSettingsChanged(settings);
        if (read)
            state_->report.Clear();
    }

    // Inside a handler.
    void ReportReloadFailure()
    {
        state_->report.ReportCurrentException(Tracer(), "Error reloading '" + file_name_ + "': ");
    }

    std::shared_ptr<State> state_;
    const std::string file_name_;
};

Reconfigurator::Reconfigurator(orx::IServiceLocator* locator, TraceMgr& trace_mgr,
                               TraceSettingsListener& listener, std::int64_t period,
                               TraceErrorReport* report)
    : state_(std::make_shared<State>(locator, trace_mgr, listener, period, report))
{
    const orx::result_t created = state_->stop.Init();
    if (orx::Failed(created))
        throw orx::CheckResultFailedException(kReconfigurator, kEventLine, created);
}

Reconfigurator::~Reconfigurator()
{
    const orx::result_t signalled = SignalStop();
    try {
        // The flag is set even when the wake-up failed: the thread sees it after its wait.
        if (orx::Failed(signalled))
            throw orx::CheckResultFailedException(kReconfigurator, kStopLine, signalled);
        Join();
    } catch (...) {
        orx::TraceExceptionWithLocator(state_->services.GetServiceLocator(),
                                       "Error stopping reconfigurator thread: ");
        try {
            Join();
        } catch (...) {
            // Not joined: ~Thread detaches it, and the state it uses lives on with it.
        }
    }
}

void Reconfigurator::Start(const std::string& file_name)
{
    Loop* loop = new Loop(state_, file_name);
    const orx::result_t started = thread_.Start(loop);
    if (orx::Failed(started))
        throw orx::CheckResultFailedException(kReconfigurator, kStartLine, started);
}

void Reconfigurator::Stop()
{
    const orx::result_t signalled = SignalStop();
    if (orx::Failed(signalled))
        throw orx::CheckResultFailedException(kReconfigurator, kStopLine, signalled);
    Join();
}

orx::result_t Reconfigurator::SignalStop() noexcept
{
    return orx::CallGuarded([this] { return state_->stop.Set(); });
}

void Reconfigurator::Join()
{
    if (state_->thread_id.load() == std::this_thread::get_id())
        return;
    thread_.Join();
}

}  // namespace qd_sdk
