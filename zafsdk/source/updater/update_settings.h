// The records the SDK hands to the update modules: where the databases live and where updates
// come from (UpdaterSettings), what one task is about (TaskSettings), and the cloud client's
// files sent to the update event hub's listeners (UpdatedFileEntry). Their layouts are shared
// with the modules field by field; texts are framework UTF-16 strings, lists framework vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "oem/helpers/qd_sdk/platform_info.h"
#include "orx/basic_string.h"
#include "orx/vector.h"

namespace zafsdk {

enum UpdateSourceKind : std::uint32_t {
    kMakerServersSource = 2,
    kCallerSource = 3,  // a folder path or a URL
};

struct UpdateSource {
    std::uint32_t kind = kMakerServersSource;
    orx::string_t location;
    orx::string_t second_text;
    bool enabled = false;
};

struct UpdaterSettings {
    UpdaterSettings();

    orx::vector_t<UpdateSource> sources;
    std::uint32_t value_at_16 = 0;
    orx::string_t base_folder{u"%BaseFolder%"};
    orx::string_t data_folder{u"%DataFolder%"};
    orx::string_t temp_folder{u"%DataFolder%/temp/"};
    orx::string_t backup_folder;
    orx::string_t spare_text_1;
    orx::string_t index_file{u"index/u0607g.xml"};
    orx::string_t config_file{u"bases/upd/updcfg.xml"};
    orx::string_t spare_text_2;
    std::uint32_t spare_value = 0;
    orx::string_t spare_text_3;
};

struct TaskSettings {
    orx::string_t filter;
    std::uint8_t first_flag = 0;
    std::uint8_t flags[4] = {1, 1, 1, 1};
    orx::vector_t<orx::string_t> texts;
    std::uint8_t last_flag = 0;
};

struct UpdatedFileEntry {
    orx::string_t name;
    orx::string_t second_text;
    std::uint32_t kind = 0;
    orx::string_t third_text;
    std::uint32_t values[3] = {0, 0, 0};
    orx::string_t fourth_text;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(orx::string_t) == 32 && sizeof(orx::vector_t<UpdateSource>) == 16);
static_assert(sizeof(UpdateSource) == 72 && offsetof(UpdateSource, location) == 4 &&
              offsetof(UpdateSource, second_text) == 36 && offsetof(UpdateSource, enabled) == 68);
static_assert(sizeof(UpdaterSettings) == 312 && offsetof(UpdaterSettings, value_at_16) == 16 &&
              offsetof(UpdaterSettings, base_folder) == 20 &&
              offsetof(UpdaterSettings, data_folder) == 52 &&
              offsetof(UpdaterSettings, temp_folder) == 84 &&
              offsetof(UpdaterSettings, backup_folder) == 116 &&
              offsetof(UpdaterSettings, spare_text_1) == 148 &&
              offsetof(UpdaterSettings, index_file) == 180 &&
              offsetof(UpdaterSettings, config_file) == 212 &&
              offsetof(UpdaterSettings, spare_text_2) == 244 &&
              offsetof(UpdaterSettings, spare_value) == 276 &&
              offsetof(UpdaterSettings, spare_text_3) == 280);
static_assert(offsetof(TaskSettings, first_flag) == 32 && offsetof(TaskSettings, flags) == 33 &&
              offsetof(TaskSettings, texts) == 40 && offsetof(TaskSettings, last_flag) == 56);
static_assert(sizeof(UpdatedFileEntry) == 144 && offsetof(UpdatedFileEntry, second_text) == 32 &&
              offsetof(UpdatedFileEntry, kind) == 64 &&
              offsetof(UpdatedFileEntry, third_text) == 68 &&
              offsetof(UpdatedFileEntry, values) == 100 &&
              offsetof(UpdatedFileEntry, fourth_text) == 112);
#endif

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
