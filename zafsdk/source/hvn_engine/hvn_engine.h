// The SDK's binding to the cloud reputation network: loads the network module and the cloud
// client facade, publishes the facade's services, the network module's URL normaliser and the
// SDK's object cache in the shared service registry, configures the facade's client and
// URL-reputation objects, runs the cache-clean task, and answers the URL-reputation check of the
// scans. It exists only while option CLOUD is on; its destruction removes everything it
// published and unloads both modules, the facade first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hvn_facade/hvn_facade_interfaces.h"
#include "oem/helpers/qd_sdk/service_maker.h"
#include "orx/iservice_locator.h"
#include "orx/locator_tracer_holder.h"
#include "orx/objptr.h"
#include "zafsdk/source/common/scan_checks.h"
#include "zafsdk/source/common/scheduled_task.h"
#include "zafsdk/source/hvn_engine/hvn_cache.h"

namespace zafsdk {

// Where the texts of the engine's failures say they come from.
constexpr const char* kHvnEngineSource = "hvn_engine";

constexpr const char* kNetloomModuleName = "netloom";
constexpr const char* kHvnFacadeModuleName = "hvn_facade";
constexpr std::uint32_t kHvnCacheCleanPeriodMs = 10000;
// The id under which the client attribute reaches the facade's client.
constexpr std::uint32_t kHvnClientAttributeId = 0xD9D8228D;

struct HvnEngineSettings {
    // Forwarded unchanged to the facade's client.
    std::uint32_t client_attribute = 0;
    // The cloud cache limit; 0: no cache.
    std::uint32_t cache_size_bytes = 0;
    // The scan time-out, which is also the time-out of every cloud request; 0 is no limit
    // (hvn_facade::kNoTimeLimit).
    std::uint32_t timeout_ms = 6000;
};

// The ids the engine removes from the service registry at shut-down, in order (the cache's
// class last, only when there is a cache). Ids that were never registered remove nothing.
extern const orx::clsid_t kHvnUnregisteredIds[26];
// The facade classes whose factories the engine registers, in the order they are removed.
extern const orx::clsid_t kHvnRegisteredFactories[4];

class HvnEngine final : public UrlReputationCheck {
public:
    // Builds the whole binding; failures throw, with what was built released and both modules
    // closed again. A failure after the modules were loaded is traced at level 300 ("Error
    // initializing HVN engine: "). The facade module's name is for tests that name another.
    HvnEngine(orx::IServiceLocator* locator, const HvnEngineSettings& settings,
              const char* facade_module = kHvnFacadeModuleName);
    HvnEngine(const HvnEngine&) = delete;
    HvnEngine& operator=(const HvnEngine&) = delete;
    // Shutdown, whose failure is traced ("Error destroying hvn engine: "), then the facade's
    // objects are released and the modules closed.
    ~HvnEngine() override;

    // One request with all `urls`; the answers folded into one verdict. A failure of the
    // facade other than its time-out throws CheckResultFailedException with its result.
    UrlReputationAnswer CheckUrls(const std::vector<std::string>& urls) override;

    // Shuts the facade's client down, once: its requests in flight end (as timed out) and later
    // ones end so at once, without reaching the facade. The in-process engine's tear-down does it before it waits for the
    // scans when their cloud checks have no time limit; the engine's own shut-down then leaves
    // the client alone. A failure is traced ("Error shutting down HVN engine: ").
    void StopRequests() noexcept;

    // The request time-out in seconds that the facade's client is given for `timeout_ms`.
    static std::uint32_t RequestTimeoutSeconds(std::uint32_t timeout_ms);
    // The client's settings for `settings`.
    static hvn_facade::HvnClientSettings MakeClientSettings(const HvnEngineSettings& settings);

    HvnCache* cache() const { return cache_.get(); }
    const ScheduledTask& clean_task() const { return clean_task_; }

private:
    orx::ITracer* tracer() const { return services_.GetTracer(); }
    void RegisterCache(qd_sdk::ServiceMaker& registry);
    void CreateServices(qd_sdk::ServiceMaker& registry);
    void RegisterFacadeServices();
    void ConfigureClient();
    void ConfigureUrlReputation();
    void StartCacheCleanTask();
    // Removes what was published, stops the clean task and shuts the client down; throws.
    void Shutdown();

    // Destroyed in the reverse order: the facade's objects, the facade module, the network
    // module, the clean task, the cache, the services.
    orx::LocatorTracerHolder services_;
    const HvnEngineSettings settings_;
    orx::objptr_t<HvnCache> cache_;
    ScheduledTask clean_task_;
    std::unique_ptr<qd_sdk::ServiceMaker> netloom_module_;
    std::unique_ptr<qd_sdk::ServiceMaker> facade_module_;
    orx::objptr_t<orx::IObject> client_;
    orx::objptr_t<hvn_facade::IHvnUrlReputation> url_reputation_;
    std::atomic<bool> requests_stopped_{false};
};

}  // namespace zafsdk
