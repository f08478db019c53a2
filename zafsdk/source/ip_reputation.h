// The SDK's side of the IP reputation check: loads the reputation engine module librepscope by
// its file name, makes and initialises one reputation engine and asks it about one IPv4 address
// per check.
#pragma once

#include "orx/iservice_locator.h"
#include "orx/objptr.h"
#include "repscope/reputation_engine.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/source/engine_settings.h"

namespace zafsdk {

class IpReputationClient {
public:
    // Loads and initialises the engine; throws orx::CheckResultFailedException on any failure,
    // with what was acquired released again. The settings are read at each check.
    IpReputationClient(orx::IServiceLocator* locator, const EngineSettings& settings);
    IpReputationClient(const IpReputationClient&) = delete;
    IpReputationClient& operator=(const IpReputationClient&) = delete;
    // Releases the engine, then closes the module.
    ~IpReputationClient();

    // The verdict on `address` into `result`; a failed check throws
    // orx::CheckResultFailedException with the mapped code. Callable from several threads.
    void Check(const char* address, CheckResult& result) const;

private:
    class Module {
    public:
        Module() = default;
        Module(const Module&) = delete;
        Module& operator=(const Module&) = delete;
        ~Module();
        void* handle = nullptr;
    };

    orx::objptr_t<orx::IServiceLocator> locator_;
    const EngineSettings& settings_;
    Module module_;
    orx::objptr_t<repscope::IReputationEngine> engine_;
};

}  // namespace zafsdk
