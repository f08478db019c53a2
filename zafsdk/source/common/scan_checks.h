// The checks that the scanner runs, as narrow interfaces: the anti-spam check through the
// scanning engine, the cloud URL reputation and the cloud's on/off state. The in-process engine
// hands the scanner the implementations it built; tests hand it their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zaf_engine/engine_interfaces.h"
#include "zafsdk/source/antispam_engine/antispam_engine.h"
#include "zafsdk/source/common/message_source.h"
#include "zafsdk/source/engine_settings.h"

namespace zafsdk {

// The verdict of the scanning engine on one message. It writes the verdict into `result`, the
// engine's further results (the URLs among them) into `details` and the hold mark; failures
// throw, with what was written before them kept.
// The in-process engine also reloads it after an update and keeps its log level in step.
class AntispamCheck {
public:
    virtual ~AntispamCheck() = default;
    virtual void CheckMessage(const EngineSettings& settings, const MessageEnvelope& message,
                              zaf_engine::CheckDetails& details, AntispamCheckResult& result,
                              std::uint8_t& hold_mark) = 0;
    // Whether a new database generation was installed; failures throw.
    virtual bool ReloadAfterUpdate() = 0;
    virtual void SetLogLevel(std::uint32_t trace_level) = 0;
};

// The anti-spam engine binding as the scanner's check; it owns the binding.
class BoundAntispamCheck final : public AntispamCheck {
public:
    explicit BoundAntispamCheck(std::unique_ptr<AntispamEngine> engine)
        : engine_(std::move(engine))
    {
    }
    void CheckMessage(const EngineSettings& settings, const MessageEnvelope& message,
                      zaf_engine::CheckDetails& details, AntispamCheckResult& result,
                      std::uint8_t& hold_mark) override
    {
        engine_->CheckMessage(settings, message, details, result, hold_mark);
    }
    bool ReloadAfterUpdate() override { return engine_->ReloadAfterUpdate(); }
    void SetLogLevel(std::uint32_t trace_level) override { engine_->SetLogLevel(trace_level); }

private:
    std::unique_ptr<AntispamEngine> engine_;
};

// Makes the anti-spam check of an in-process engine: the binding over the engine loader, or a
// test's own.
using AntispamCheckFactory = std::unique_ptr<AntispamCheck> (*)(
    orx::IServiceLocator* locator, const std::string& working_directory,
    const std::string& databases_directory, bool lemnis_enabled);
std::unique_ptr<AntispamCheck> MakeBoundAntispamCheck(orx::IServiceLocator* locator,
                                                      const std::string& working_directory,
                                                      const std::string& databases_directory,
                                                      bool lemnis_enabled);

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
