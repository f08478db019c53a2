// The checks that the scanner runs, as narrow interfaces, with the settings they read and the
// verdict they write: the anti-spam check through the scanning engine, the cloud URL reputation
// and the cloud's on/off state. The in-process engine hands the scanner the implementations it
// built (the anti-spam binding, the cloud reputation engine); tests hand it their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orx/iservice_locator.h"
#include "zaf_engine/engine_interfaces.h"
#include "zafsdk/source/common/message_source.h"
#include "zafsdk/source/tables/names.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {

// What the checks of a scan read of the engine's settings (EngineSettings holds them).
struct ScanSettings {
    // Indexed by _zaf_option_t; 1 on, 0 off. All on except the two language filters.
    std::array<std::uint8_t, kOptionCount> options = {1, 1, 1, 1, 1, 1, 1, 1,
                                                      1, 1, 1, 1, 0, 1, 1, 0};
    // Milliseconds; 0 means no time limit.
    std::uint32_t timeout_ms = 6000;
    // Indexed by _zaf_list_type_t; distinct items in the order they were added.
    std::array<std::vector<std::string>, kListCount> lists;
};

// What the message check writes into the scan's check result; the scanner copies it there. A
// check that fails keeps what it wrote before the failure.
struct AntispamCheckResult {
    std::string md5;
    _zaf_status_t status = ERROR;
    std::uint16_t rating = 0;
    std::string method;
    std::vector<std::string> service_headers;
    std::vector<std::string> urls;
};

// The verdict of the scanning engine on one message. It writes the verdict into `result`, the
// engine's further results (the URLs among them) into `details` and the hold mark; failures
// throw, with what was written before them kept.
// The in-process engine also reloads it after an update and keeps its log level in step.
class AntispamCheck {
public:
    virtual ~AntispamCheck() = default;
    virtual void CheckMessage(const ScanSettings& settings, const MessageEnvelope& message,
                              zaf_engine::CheckDetails& details, AntispamCheckResult& result,
                              std::uint8_t& hold_mark) = 0;
    // Whether a new database generation was installed; failures throw.
    virtual bool ReloadAfterUpdate() = 0;
    virtual void SetLogLevel(std::uint32_t trace_level) = 0;
};

// Makes the anti-spam check of an in-process engine: the binding over the engine loader, or a
// test's own.
using AntispamCheckFactory = std::unique_ptr<AntispamCheck> (*)(
    orx::IServiceLocator* locator, const std::string& working_directory,
    const std::string& databases_directory, bool lemnis_enabled);

// The cloud's answer on the URLs of one message.
struct UrlReputationAnswer {
    // At least one URL was answered bad.
    bool found = false;
    bool phishing = false;
    bool malware = false;
};

// One cloud request with all URLs of a message; a failure throws. Called on the scanner's pool,
// from several threads at once.
class UrlReputationCheck {
public:
    virtual ~UrlReputationCheck() = default;
    virtual UrlReputationAnswer CheckUrls(const std::vector<std::string>& urls) = 0;
};

// Whether the cloud reputation network is on.
class CloudState {
public:
    virtual ~CloudState() = default;
    virtual bool IsEnabled() const = 0;
};

}  // namespace zafsdk
