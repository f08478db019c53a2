// The scanner runs the checks of one message into one check result under a deadline: the
// optional copy of the message to a ".msg" file, the anti-spam check and, for a message that is
// not spam, deterministic and heuristic anti-phishing and then the cloud URL reputation, which
// runs on the scanner's own pool and is waited for until the deadline. Any number of scans run
// on one scanner at once; each keeps its own state and only reads the scanner's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "oem/helpers/qd_sdk/thread_pool.h"
#include "orx/basic_string.h"
#include "orx/iservice_locator.h"
#include "orx/objptr.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/source/common/message_source.h"
#include "zafsdk/source/common/scan_checks.h"
#include "zafsdk/source/engine_settings.h"

namespace zafsdk {

class UrlTaskStore;

// Where the texts of the scanner's failures say they come from.
constexpr const char* kScannerSource = "source/scanner";

// The two anti-phishing engines of one database generation; both present or both absent.
struct AntiPhishingEngines {
    orx::objptr_t<IDeterministicAP> deterministic;
    orx::objptr_t<IHeuristicAP> heuristic;
};

class Scanner {
public:
    // Keeps the locator and the anti-phishing engines with a reference each, the other checks
    // and the settings without one (they outlive the scanner), and makes the own pool with the
    // default settings. Saving is off.
    Scanner(orx::IServiceLocator* locator, AntiPhishingEngines anti_phishing,
            AntispamCheck* antispam, UrlReputationCheck* url_reputation,
            const CloudState* cloud_state, const EngineSettings& settings);
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    // Cancels the queued URL tasks and waits for the running ones, so that none outlives the
    // checks it calls; a failure is traced ("Error in Scanner destructor: ") and not passed on.
    ~Scanner();

    // DoScan with holding not possible: the hold mark is ignored.
    void Scan(const MessageEnvelope& message, CheckResult& result);
    // The full scan. Failures throw and leave the result as far as it was filled.
    void DoScan(const MessageEnvelope& message, CheckResult& result, std::uint8_t& hold_mark,
                bool holding_possible);

    // Copies of each scanned message go into `folder` (empty: the current directory) from the
    // next scan on; a scan sees the old or the new setting whole.
    void EnableMessageSaving(const orx::string_t& folder);
    void DisableMessageSaving();

    // The engines that the scans starting from now on use; scans in flight finish with theirs.
    void ReplaceAntiPhishingEngines(AntiPhishingEngines engines);
    std::shared_ptr<const AntiPhishingEngines> anti_phishing_engines() const;

    // Cancels the URL tasks still queued on the own pool.
    void CancelAllTasks();

private:
    struct SaveSetting {
        bool enabled = false;
        orx::string_t folder;
    };

    orx::ITracer* tracer() const { return tracer_.get(); }
    void CheckTimeout(std::int64_t deadline) const;
    bool CheckAntiPhishing(const AntiPhishingEngines& engines, zaf_engine::CheckDetails& details,
                           const std::vector<std::string>& urls) const;
    void CheckUrlReputation(const std::vector<std::string>& urls, std::int64_t deadline,
                            CheckResult& result);
    static void ApplyUrlReputation(CheckResult& result, bool phishing, bool malware);
    void SaveMessage(const MessageEnvelope& message, const orx::string_t& folder) const noexcept;

    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::ITracer> tracer_;
    AntispamCheck* antispam_;
    UrlReputationCheck* url_reputation_;
    const CloudState* cloud_state_;
    const EngineSettings& settings_;
    qd_sdk::ThreadPool pool_;
    // The URL tasks between scans; shared with the tasks, which may outlive a scan.
    std::shared_ptr<UrlTaskStore> url_tasks_;
    mutable std::mutex save_mutex_;
    SaveSetting save_;
    mutable std::mutex engines_mutex_;
    std::shared_ptr<const AntiPhishingEngines> anti_phishing_;
};

// The text of a saved message: the envelope lines, an empty line and the raw bytes.
std::string SavedMessageText(const MessageEnvelope& message);

}  // namespace zafsdk
