// Engines over the real anti-spam binding and the stand-in scanning engine, their databases
// installed by the update calls from a local update source, with the stand-in update modules
// reporting to a control service of the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "orx/iservice_registry.h"
#include "orx/object_root.h"
#include "standin_files.h"
#include "test_paths.h"
#include "zafsdk/source/inproc_engine_impl.h"
#include "zafsdk/test_support/updater_facade_control_double.h"

namespace zafsdk_test {

inline const std::vector<std::string> kFirstRules = {"version 5 7 12 first rules",
                                                     "word 150 - cheap pills"};

class InprocBasesTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The checks this build does not contain.
        for (_zaf_option_t option : {CLOUD, ANTI_PHISHING, REPUTATION_FILTERING})
            ASSERT_EQ(ZAF_DisableOption(handle, option), ZAF_S_OK);
        const orx::iid_t iid = standins::IUpdaterFacadeControl::interface_id;
        orx::objptr_t<orx::IServiceRegistry> registry;
        *registry.Ref() = orx::GetInterface<orx::IServiceRegistry>(engine().locator());
        ASSERT_EQ(registry->RegisterService(standins::kUpdaterFacadeControlClassId, &iid, &iid + 1,
                                            &control),
                  orx::sOk);
    }

    // The update source holds these rules (and the updates date).
    void Publish(const std::vector<std::string>& rules)
    {
        ASSERT_TRUE(zaf_standin::WriteUpdate(test_paths::kStandinUpdateDir, source, rules, true));
    }
    // The databases of the first rules installed, then the engine started on them.
    void StartOnFirstRules()
    {
        Publish(kFirstRules);
        ASSERT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
        ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    }
    _zaf_message_t Message(const std::string& text)
    {
        _zaf_message_t message = 0;
        EXPECT_EQ(ZAF_PrepareMessage(&message, text.data(), static_cast<std::uint32_t>(text.size())),
                  ZAF_S_OK);
        return message;
    }
    _zaf_status_t Scan(const std::string& text)
    {
        const _zaf_message_t message = Message(text);
        const _zaf_status_t status = ZAF_ScanMessage(handle, message, nullptr);
        EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
        return status;
    }
    // A fresh engine on fresh working and databases directories.
    void Restart()
    {
        ASSERT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
        handle = 0;
        std::filesystem::remove_all(working_dir);
        std::filesystem::remove_all(bases_dir);
        SetUp();
    }
    // A new engine over the same working and databases directories, as after a clean exit.
    void ReopenEngine()
    {
        ASSERT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
        handle = 0;
        SetUp();
    }
    // The rules that the databases' core folder holds now.
    std::vector<std::string> CoreRules() const
    {
        std::ifstream file(std::filesystem::path(bases_dir) / "core" / zaf_standin::kRulesFile);
        std::vector<std::string> rules;
        for (std::string line; std::getline(file, line);)
            rules.push_back(line);
        return rules;
    }
    std::string BackupCopy() { return engine().backup_folder() + "/zafsdk6/backup"; }
    zafsdk::InprocEngineImpl& inproc()
    {
        return static_cast<zafsdk::InprocEngineImpl&>(engine().CheckInprocInitialized());
    }
    // One run of the automatic update on this thread, as the timer would run it.
    void RunAutoUpdate()
    {
        orx::IRunnable* task = inproc().auto_update().task();
        ASSERT_NE(task, nullptr);
        task->Run(0);
    }

    // The stand-in update modules report to it until they are unloaded with the engine.
    updater_test::FacadeControl control;
    const std::string source = folder_path("source");
};

}  // namespace zafsdk_test
