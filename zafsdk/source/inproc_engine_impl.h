// The in-process engine that ZAF_InitializeInprocMode builds: the packed I/O module and its
// service, this process as a user of the databases, the anti-spam check, the scanner, the
// reputation-filtering store, the asynchronous-scan pool, the anti-phishing engines, the cloud
// reputation engine with the IP reputation client and the automatic update, each according to
// the engine's options, and their tear-down in a fixed order.
#pragma once

#include <memory>
#include <string>

#include "oem/helpers/qd_sdk/service_maker.h"
#include "oem/helpers/qd_sdk/thread_pool.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "zafsdk/source/common/scan_checks.h"
#include "zafsdk/source/common/scheduled_task.h"
#include "zafsdk/source/hvn_engine/hvn_engine.h"
#include "zafsdk/source/hvn_engine/hvn_state.h"
#include "zafsdk/source/inproc_engine.h"
#include "zafsdk/source/quarantine.h"
#include "zafsdk/source/ip_reputation.h"
#include "zafsdk/source/scanner.h"

namespace zafsdk {

class InprocEngineImpl final : public InprocEngine {
public:
    // Builds everything in order; a failure is traced ("Can't construct InprocEngine: "), what
    // was built is shut down again and the failure thrown.
    explicit InprocEngineImpl(Engine& engine);
    // Shutdown; a failure is traced ("InprocEngine destructor failed: ") and not passed on.
    ~InprocEngineImpl() override;

    void ApplyTraceSettings(const qd_sdk::TraceSettings& settings) override;
    void CheckIpReputation(const char* address, CheckResult& result) override;
    void ScanSync(const MessageSource& message, CheckResult& result) override;
    std::uint32_t ScanAsync(Engine& engine, MessageLease&& message, const AsyncCallback& callback,
                            orx::objptr_t<AsyncScanTask>& task) override;
    void WaitAsyncScan(std::uint32_t scan_id, AsyncScanTask* task) override;
    void CancelAsyncScan(std::uint32_t scan_id, AsyncScanTask* task) override;
    void WaitAllAsyncScans() override;
    void CancelAllAsyncScans(bool remove_stored_files) override;
    void StopUnlimitedCloudRequests() noexcept override;
    void ReloadBases() override;
    void ScheduleAutoUpdate(std::uint32_t engine_handle, const EventCallback& callback,
                            orx::duration_t period_ms, const std::string& source,
                            bool from_maker_servers) override;

    // The permission list {2}, or {2, 3} with statistics, to the cloud client's permission
    // service; a missing service only leaves a trace line.
    void SetHvnPermissions(bool statistics);
    // Every step runs; the first failure is thrown once all have run. The cloud requests end
    // and the reputation-filtering store closes before the scans are waited for: nothing a scan
    // or its callback may wait for without a limit is left to wait for.
    void Shutdown();

    Scanner* scanner() const { return scanner_.get(); }
    HvnEngine* hvn_engine() const { return hvn_engine_.get(); }
    ReputationFilteringStorage* reputation_filtering() const { return store_.get(); }
    qd_sdk::ThreadPool* pool() const { return pool_.get(); }
    const ScheduledTask& auto_update() const { return auto_update_; }

private:
    void Construct();
    void CheckBackupFolder();
    // The anti-spam check over the databases; databases that are refused go back to the
    // previous generation once, when there is a whole one.
    void BuildAntispamCheck();
    // The cloud's on/off state, registered for the facade, and with option CLOUD the cloud
    // reputation engine and, with option IP_REPUTATION too, the IP reputation client.
    void BuildCloudChecks();
    // Deterministic, then heuristic anti-phishing over the databases.
    AntiPhishingEngines CreateAntiPhishingEngines() const;
    // A new engine of `create` in `engine`; a failure throws with its code.
    template <class Engine>
    void ReplaceAntiPhishingEngine(
        orx::objptr_t<Engine>& engine,
        orx::result_t (*create)(orx::IServiceLocator*, Engine**, const char*)) const;

    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::ITracer> tracer_;
    std::unique_ptr<qd_sdk::ServiceMaker> packed_io_;
    bool packed_io_registered_ = false;
    orx::objptr_t<HvnState> hvn_state_;
    bool hvn_state_registered_ = false;
    std::unique_ptr<HvnEngine> hvn_engine_;
    std::unique_ptr<IpReputationClient> ip_reputation_;
    std::unique_ptr<AntispamCheck> antispam_;
    std::unique_ptr<Scanner> scanner_;
    // With ANTI_SPAM and REPUTATION_FILTERING only.
    std::unique_ptr<ReputationFilteringStorage> store_;
    std::unique_ptr<qd_sdk::ThreadPool> pool_;
    ScheduledTask auto_update_;
    Engine& engine_;
    bool registered_user_ = false;
};

}  // namespace zafsdk
