// How the updater fills the records it hands to the update modules: the task filter of an
// operation and the settings of where it updates from and to.
#pragma once

#include <string>

#include "oem/helpers/qd_sdk/platform_info.h"
#include "orx/basic_string.h"
#include "updater_facade/update_module_interfaces.h"

namespace zafsdk {

// What the updater knows of the machine and the product when it builds a task's filter.
struct TaskFilterFacts {
    const qd_sdk::PlatformInfo& platform;
    const orx::string_t& target;
};

// "arch=…:sysarch=…:os=…:componentid=<component>:app=ZAFSDK 6.0.0.313:target=…", the values
// written as they are. A text that does not convert throws CheckResultFailedException.
orx::string_t MakeTaskFilter(const TaskFilterFacts& facts, const char* component);

// Where one operation updates from and to.
struct UpdatePlaces {
    const std::string& bases_folder;
    const std::string& source;         // empty: none
    const std::string& backup_folder;  // handed over only when backups are enabled
    bool from_maker_servers;
    bool backup_enabled;
};

// The settings of one operation: the sources in the order source, maker's servers; the
// databases' core and data folders; the index and configuration file names.
UpdaterSettings MakeUpdaterSettings(const UpdatePlaces& places);

}  // namespace zafsdk
