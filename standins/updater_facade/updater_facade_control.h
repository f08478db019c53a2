// The stand-in update modules' side door for tests. A test registers an object answering
// IUpdaterFacadeControl as a service of the locator the modules are handed; the modules then
// report every record and call they receive to it and ask it for scripted answers. Without
// one they work on their own: updates come from the caller's folder (or a file:// URL), never
// from the network.
#pragma once

#include <cstdint>
#include <string>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "updater_facade/update_module_interfaces.h"
#include "updater_facade/update_servers.h"

namespace standins {

constexpr orx::clsid_t kUpdaterFacadeControlClassId = 0x57A4D1C0;

// A task's answer in place of its real work.
struct TaskScript {
    orx::result_t result = 0;
    bool report_status = true;
    std::int32_t status = 0;
    // Report the status through the status-only visitor instead of the update visitor.
    bool status_visitor_only = false;
    bool report_date = false;
    std::int64_t date = 0;  // 100-ns units since 1601-01-01
};

class IUpdaterFacadeControl : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x57A4D1C1;

    // One line per call: "SetSettings", "CreateTask <factory id>", "Update <factory id>",
    // "unloaded updater_facade", ...
    virtual void Record(const char* event) = 0;
    virtual void RecordSettings(const zafsdk::UpdaterSettings& settings) = 0;
    virtual void RecordTask(orx::iid_t factory, const zafsdk::TaskSettings& settings) = 0;

    // The answer for the next task of `factory`; false: the task does its real work.
    virtual bool ScriptedTask(orx::iid_t factory, TaskScript* script) = 0;
    // What SetSettings answers.
    virtual orx::result_t SetSettingsResult() = 0;
    // What the target-filter service answers.
    virtual void GetTargetFilter(orx::string_t* filter) = 0;
    // The folder that plays the maker's update servers; empty: they cannot be reached.
    virtual void GetServersFolder(std::string* folder) = 0;

protected:
    ~IUpdaterFacadeControl() = default;
};

// The sub-folder of an update source whose files are the update modules' own update.
constexpr const char* kSelfUpdateFolder = "selfupdate";

}  // namespace standins
