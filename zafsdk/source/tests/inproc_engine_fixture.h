// Engines whose in-process half is built over a scripted anti-spam check, with the checks that
// need modules of their own switched off.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "engine_fixture.h"
#include "zafsdk/test_support/scan_check_doubles.h"

namespace zafsdk_test {

// The check that the last in-process start made.
inline FakeAntispamCheck* made_check = nullptr;

inline std::unique_ptr<zafsdk::AntispamCheck> MakeFakeCheck(orx::IServiceLocator*,
                                                            const std::string&,
                                                            const std::string&, bool)
{
    auto check = std::make_unique<FakeAntispamCheck>();
    made_check = check.get();
    return check;
}

class InprocEngineTest : public EngineTest {
protected:
    void SetUp() override
    {
        ClearTrace();
        made_check = nullptr;
        zafsdk::EngineOptions options = TestEngineOptions();
        options.antispam = &MakeFakeCheck;
        AdjustOptions(options);
        ASSERT_EQ(Create(&handle, options), ZAF_S_OK);
        // The checks that need modules of their own (the cloud client facade, the heuristic
        // anti-phishing module) or hold messages: the tests that want one switch it on.
        for (_zaf_option_t option : {CLOUD, ANTI_PHISHING, REPUTATION_FILTERING})
            ASSERT_EQ(ZAF_DisableOption(handle, option), ZAF_S_OK);
    }
    // Tests change the options of the engine here before it is made.
    virtual void AdjustOptions(zafsdk::EngineOptions&) {}
    std::string PidFile() const
    {
        return engine().backup_folder() + "/" + std::to_string(getpid()) + ".pid";
    }
    zafsdk::Engine& engine() const { return EngineOf(handle); }
    _zaf_message_t Message(const std::string& text = "Subject: x\r\n\r\nbody")
    {
        _zaf_message_t message = 0;
        EXPECT_EQ(ZAF_PrepareMessage(&message, text.data(), static_cast<std::uint32_t>(text.size())),
                  ZAF_S_OK);
        return message;
    }
};

}  // namespace zafsdk_test
