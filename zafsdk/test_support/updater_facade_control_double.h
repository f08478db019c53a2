// The control service of the stand-in update modules as the updater tests use it: it keeps
// what the modules received, in plain form, and hands them scripted answers. It lives in the
// test (a count of 0 destroys nothing) and must outlive the modules' use of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orx_test/gate.h"
#include "updater_facade/updater_facade_control.h"

namespace updater_test {

// Records what the update modules report as plain copies and answers their questions from values
// the test has set. The modules call the overridden methods while the test scripts answers and
// reads the records, possibly from another thread, so the lists, the scripts and the pending hold
// share one mutex. A reported event is stored first and may then pause its caller between two
// gates, which lets a test act in the middle of a task run.
struct ReceivedSource {
    std::uint32_t kind;
    std::u16string location;
    std::u16string second_text;
    bool enabled;
};

// RecordSettings fills this by position. Swapping two of the text fields would still compile but
// would put the values under the wrong names, so keep both orders in step.
struct ReceivedSettings {
    std::vector<ReceivedSource> sources;
    std::uint32_t value_at_16;
    std::u16string base_folder, data_folder, temp_folder, backup_folder, spare_text_1, index_file,
        config_file, spare_text_2;
    std::uint32_t spare_value;
    std::u16string spare_text_3;
};

// Filled by position in RecordTask. `flags` gets six entries there: index 0 is the first flag, 1
// to 4 are the four and 5 is the last. Of the task's texts only their number is kept.
struct ReceivedTask {
    orx::iid_t factory;
    std::u16string filter;
    std::vector<std::uint8_t> flags;  // first, the four, last
    std::size_t texts;
};

class FacadeControl final : public standins::IUpdaterFacadeControl {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid != 0 && iid != interface_id) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        AddRef();
        *out = static_cast<IUpdaterFacadeControl*>(this);
        return orx::sOk;
    }

    void Record(const char* event) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            events_.emplace_back(event);
        }
        // Called after the lock is released, because HoldIfAsked takes the same non-recursive
        // mutex and may wait for long. The event is already stored, so a test woken by `entered`
        // finds it in events().
        HoldIfAsked(event);
    }

    void RecordSettings(const zafsdk::UpdaterSettings& s) override
    {
        // Built before the lock is taken, so the mutex is held only for the move into the list.
        // The sources start empty and are added one by one below.
        ReceivedSettings copy{{},           s.value_at_16,          Text(s.base_folder),
                              Text(s.data_folder),  Text(s.temp_folder),  Text(s.backup_folder),
                              Text(s.spare_text_1), Text(s.index_file),   Text(s.config_file),
                              Text(s.spare_text_2), s.spare_value,        Text(s.spare_text_3)};
        for (const zafsdk::UpdateSource& source : s.sources)
            copy.sources.push_back(
                {source.kind, Text(source.location), Text(source.second_text), source.enabled});
        std::lock_guard<std::mutex> guard(mutex_);
        settings_.push_back(std::move(copy));
    }

    void RecordTask(orx::iid_t factory, const zafsdk::TaskSettings& s) override
    {
        ReceivedTask task{factory,
                          Text(s.filter),
                          {s.first_flag, s.flags[0], s.flags[1], s.flags[2], s.flags[3], s.last_flag},
                          s.texts.size()};
        std::lock_guard<std::mutex> guard(mutex_);
        tasks_.push_back(std::move(task));
    }

    // Returns false and leaves `*script` untouched when nothing is scripted for `factory`.
    // Otherwise the caller gets a copy, which a later Script or Unscript does not change.
    bool ScriptedTask(orx::iid_t factory, standins::TaskScript* script) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = scripts_.find(factory);
        if (found == scripts_.end())
            return false;
        *script = found->second;
        return true;
    }

    orx::result_t SetSettingsResult() override { return set_settings_result_; }

    void GetTargetFilter(orx::string_t* filter) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Passes the length explicitly, as a 32-bit count, instead of relying on a terminator.
        filter->assign(target_filter_.data(), static_cast<std::uint32_t>(target_filter_.size()));
    }

    void GetServersFolder(std::string* folder) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        *folder = servers_folder_;
    }

    // Scripting, for the test's own thread.
    void Script(orx::iid_t factory, const standins::TaskScript& script)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Replaces an earlier script for the same factory.
        scripts_[factory] = script;
    }
    // The tasks of `factory` do their real work again.
    void Unscript(orx::iid_t factory)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Does nothing when the factory has no script.
        scripts_.erase(factory);
    }
    // The next task run ("Update <factory>") opens `entered` and waits for `release` before it
    // does its work.
    void HoldNextTaskRun(orx_test::Gate* entered, orx_test::Gate* release)
    {
        // Sets both gates under one lock, so a starting run sees the pair or neither. A second
        // call before a run replaces the first pair. Both gates must stay alive until the held run
        // has passed them.
        std::lock_guard<std::mutex> guard(mutex_);
        hold_entered_ = entered;
        hold_release_ = release;
    }
    void set_set_settings_result(orx::result_t result) { set_settings_result_ = result; }
    void set_target_filter(std::u16string filter) { target_filter_ = std::move(filter); }
    void set_servers_folder(std::string folder) { servers_folder_ = std::move(folder); }

    // Gives back a copy, so the test can go through it while the modules keep recording.
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    std::vector<ReceivedSettings> settings() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return settings_;
    }
    std::vector<ReceivedTask> tasks() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return tasks_;
    }
    // Empties the three record lists only; scripts, set answers and a pending hold stay in force.
    void ClearRecords()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
        settings_.clear();
        tasks_.clear();
    }

private:
    // Makes an owning copy, so a record stays valid after the module's own string is gone.
    static std::u16string Text(const orx::string_t& text) { return std::u16string(text.view()); }

    void HoldIfAsked(const std::string& event)
    {
        // rfind from position 0 can match only at the very start, so this is a prefix test:
        // "Update 7" passes, while "Start Update 7" returns here.
        if (event.rfind("Update ", 0) != 0)
            return;
        orx_test::Gate* entered = nullptr;
        orx_test::Gate* release = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Swapping with null takes the gates and clears the request in one step. Of two runs
            // that start together only one gets them, and the other finds null and carries on.
            std::swap(entered, hold_entered_);
            std::swap(release, hold_release_);
        }
        if (!entered)
            return;
        // Opened before the wait, with no lock held, so the test can learn of the run, read the
        // records and then open `release`.
        entered->Open();
        release->Wait();
    }

    std::atomic<std::uint32_t> refs_{0};
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<ReceivedSettings> settings_;
    std::vector<ReceivedTask> tasks_;
    std::map<orx::iid_t, standins::TaskScript> scripts_;
    // Atomic because it is read and set without the mutex, so the test may change the answer while
    // modules are asking for it.
    std::atomic<orx::result_t> set_settings_result_{orx::sOk};
    std::u16string target_filter_;
    std::string servers_folder_;
    orx_test::Gate* hold_entered_ = nullptr;
    orx_test::Gate* hold_release_ = nullptr;
};

}  // namespace updater_test
