// The checks that the scanner runs, as narrow interfaces: the anti-spam check through the
// scanning engine, the cloud URL reputation and the cloud's on/off state. The in-process engine
// hands the scanner the implementations it built; tests hand it their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zaf_engine/engine_interfaces.h"
#include "zafsdk/source/antispam_engine/antispam_engine.h"
#include "zafsdk/source/engine_settings.h"
#include "zafsdk/source/message_source.h"

namespace zafsdk {

// The verdict of the scanning engine on one message. It writes the verdict into `result`, the
// engine's further results (the URLs among them) into `details` and the hold mark; failures
// throw, with what was written before them kept.
class AntispamCheck {
public:
    virtual ~AntispamCheck() = default;
    virtual void CheckMessage(const EngineSettings& settings, const MessageEnvelope& message,
                              zaf_engine::CheckDetails& details, AntispamCheckResult& result,
                              std::uint8_t& hold_mark) = 0;
};

// The anti-spam engine binding as the scanner's check.
class BoundAntispamCheck final : public AntispamCheck {
public:
    explicit BoundAntispamCheck(AntispamEngine& engine) : engine_(engine) {}
    void CheckMessage(const EngineSettings& settings, const MessageEnvelope& message,
                      zaf_engine::CheckDetails& details, AntispamCheckResult& result,
                      std::uint8_t& hold_mark) override
    {
        engine_.CheckMessage(settings, message, details, result, hold_mark);
    }

private:
    AntispamEngine& engine_;
};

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
