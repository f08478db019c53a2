/*
 * Turns what the updater knows into the two records the update modules take: a text filter of
 * key=value pairs and the settings with sources, folders and file names. Both functions keep no
 * state and return a fresh record, converting between UTF-8 and framework strings on the way.
 */
#include "zafsdk/source/updater/update_settings.h"

#include "oem/helpers/qd_sdk/to_string.h"
#include "zafsdk/source/updater/updater.h"

namespace zafsdk {
namespace {

constexpr const char* kApplication = "ZAFSDK 6.0.0.313";

void AppendPair(std::string& filter, const qd_sdk::LoadTimeConstant<orx::string_t>& key,
                const std::string& value)
{
    // The separator goes before every pair but the first: an empty filter becomes "arch=x", and
    // the next call makes it "arch=x:sysarch=y".
    if (!filter.empty())
        filter += ':';
    filter += qd_sdk::ToUtf8String(key.Get());
    filter += '=';
    filter += value;
}

}  // namespace

orx::string_t MakeTaskFilter(const TaskFilterFacts& facts, const char* component)
{
    std::string filter;
    AppendPair(filter, UpdaterFilterKeys::Arch, qd_sdk::ToUtf8String(facts.platform.arch));
    AppendPair(filter, UpdaterFilterKeys::SysArch, qd_sdk::ToUtf8String(facts.platform.sysarch));
    AppendPair(filter, UpdaterFilterKeys::Os, qd_sdk::ToUtf8String(facts.platform.os));
    AppendPair(filter, UpdaterFilterKeys::ComponentId, component);
    AppendPair(filter, UpdaterFilterKeys::App, kApplication);
    AppendPair(filter, UpdaterFilterKeys::Target, qd_sdk::ToUtf8String(facts.target));
    return qd_sdk::FromUtf8StdString(filter);
}

UpdaterSettings MakeUpdaterSettings(const UpdatePlaces& places)
{
    UpdaterSettings settings;
    // The list holds just what is added below: two sources, one or none.
    settings.sources.clear();
    if (!places.source.empty()) {
        // The reference points into the vector and may dangle after the next emplace_back, so each
        // block takes its own.
        UpdateSource& source = settings.sources.emplace_back();
        source.kind = kCallerSource;
        source.location = qd_sdk::FromUtf8StdString(places.source);
        source.enabled = true;
    }
    if (places.from_maker_servers) {
        UpdateSource& source = settings.sources.emplace_back();
        source.kind = kMakerServersSource;
        source.enabled = true;
    }
    if (places.backup_enabled)
        settings.backup_folder = qd_sdk::FromUtf8StdString(places.backup_folder);
    settings.value_at_16 = 1;
    // For a bases_folder of "/b" these are "/b/core" and "/b/data".
    settings.base_folder = qd_sdk::FromUtf8StdString(qd_sdk::JoinUtf8Path(places.bases_folder, "core"));
    settings.data_folder = qd_sdk::FromUtf8StdString(qd_sdk::JoinUtf8Path(places.bases_folder, "data"));
    settings.index_file = orx::string_t(u"index/u1313g.xml");
    settings.config_file = orx::string_t(u"updates/upd/updcfg.xml");
    return settings;
}

}  // namespace zafsdk
