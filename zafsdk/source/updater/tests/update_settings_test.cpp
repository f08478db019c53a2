// The task filter text and the settings record of one operation.
#include "zafsdk/source/updater/update_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zafsdk;

// Takes the values as os, arch, sysarch, while the filter writes arch, sysarch, os. The distinct
// letters A, B and C in the tests make a swapped pair visible.
qd_sdk::PlatformInfo Platform(const char16_t* os, const char16_t* arch, const char16_t* sysarch)
{
    qd_sdk::PlatformInfo platform;
    platform.os = orx::string_t(os);
    platform.arch = orx::string_t(arch);
    platform.sysarch = orx::string_t(sysarch);
    return platform;
}

// Arch and sysarch are not part of a row; the loop sets them to B and C throughout.
struct FilterCase {
    const char16_t* os;
    const char16_t* target;
    const char* component;
    const char16_t* filter;
};

TEST(TaskFilterTest, PairsInTheirOrderWithValuesAsTheyAre)
{
    // Values are inserted without escaping: the os "x:y=z" becomes "os=x:y=z:componentid=", with
    // its own separators left in. An empty target still writes its key, so the text then ends in
    // "target=".
    const FilterCase cases[] = {
        {u"A", u"", "Updater;ZAFSDK6;ZAF5;APU;HVN",
         u"arch=B:sysarch=C:os=A:componentid=Updater;ZAFSDK6;ZAF5;APU;HVN:app=ZAFSDK 6.0.0.313:"
         u"target="},
        {u"A", u"", "SUPD", u"arch=B:sysarch=C:os=A:componentid=SUPD:app=ZAFSDK 6.0.0.313:target="},
        {u"x:y=z", u"t=1:u", "SUPD",
         u"arch=B:sysarch=C:os=x:y=z:componentid=SUPD:app=ZAFSDK 6.0.0.313:target=t=1:u"},
        {u"\u00e9t\u00e9", u"", "SUPD",
         u"arch=B:sysarch=C:os=\u00e9t\u00e9:componentid=SUPD:app=ZAFSDK 6.0.0.313:target="},
    };
    for (const FilterCase& c : cases) {
        const qd_sdk::PlatformInfo platform = Platform(c.os, u"B", u"C");
        const orx::string_t target(c.target);
        EXPECT_EQ(std::u16string(MakeTaskFilter({platform, target}, c.component).view()), c.filter);
    }
}

// Besides the empty filter, a default record carries fixed flags: 0, then an array of ones, then
// 0. The end-to-end test sees the same values arrive in a module as {0, 1, 1, 1, 1, 0}.
TEST(TaskSettingsTest, OnlyTheFilterIsSet)
{
    const TaskSettings settings;
    EXPECT_TRUE(settings.filter.empty());
    EXPECT_EQ(settings.first_flag, 0);
    for (std::uint8_t flag : settings.flags)
        EXPECT_EQ(flag, 1);
    EXPECT_TRUE(settings.texts.empty());
    EXPECT_EQ(settings.last_flag, 0);
}

// A default record has one source, and it is disabled. MakeUpdaterSettings puts other values in
// place of the sources, value_at_16, both folders and the index and config files; the temp folder
// keeps its default.
TEST(UpdaterSettingsTest, DefaultsOfTheRecord)
{
    const UpdaterSettings settings;
    ASSERT_EQ(settings.sources.size(), 1u);
    EXPECT_EQ(settings.sources[0].kind, 2u);
    EXPECT_FALSE(settings.sources[0].enabled);
    EXPECT_EQ(settings.value_at_16, 0u);
    EXPECT_EQ(std::u16string(settings.base_folder.view()), u"%BaseFolder%");
    EXPECT_EQ(std::u16string(settings.data_folder.view()), u"%DataFolder%");
    EXPECT_EQ(std::u16string(settings.temp_folder.view()), u"%DataFolder%/temp/");
    EXPECT_EQ(std::u16string(settings.index_file.view()), u"index/u0607g.xml");
    EXPECT_EQ(std::u16string(settings.config_file.view()), u"bases/upd/updcfg.xml");
}

// The first five fields are the input and the rest the expected record. A source pair is its kind
// and its location.
struct PlacesCase {
    const char* bases;
    const char* source;
    const char* backup;
    bool servers;
    bool backup_enabled;
    std::vector<std::pair<std::uint32_t, std::u16string>> sources;
    const char16_t* backup_folder;
    const char16_t* core;
    const char16_t* data;
};

TEST(UpdaterSettingsTest, WhatAnOperationHandsOver)
{
    const PlacesCase cases[] = {
        {"/b", "/srv/src", "/bk", true, true, {{3, u"/srv/src"}, {2, u""}}, u"/bk", u"/b/core",
         u"/b/data"},
        {"/b", "", "/bk", false, true, {}, u"/bk", u"/b/core", u"/b/data"},
        {"/b", "", "", true, true, {{2, u""}}, u"", u"/b/core", u"/b/data"},
        {"/b", "file:///srv", "/bk", false, false, {{3, u"file:///srv"}}, u"", u"/b/core",
         u"/b/data"},
        {"/b/", "", "/bk", true, true, {{2, u""}}, u"/bk", u"/b/core", u"/b/data"},
        {"", "", "", true, true, {{2, u""}}, u"", u"core", u"data"},
    };
    for (const PlacesCase& c : cases) {
        const std::string bases = c.bases, source = c.source, backup = c.backup;
        const UpdaterSettings settings =
            MakeUpdaterSettings({bases, source, backup, c.servers, c.backup_enabled});
        // Asserted, because the loop indexes the actual list by the expected length.
        ASSERT_EQ(settings.sources.size(), c.sources.size()) << c.bases << " " << c.source;
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            EXPECT_EQ(settings.sources[i].kind, c.sources[i].first);
            EXPECT_EQ(std::u16string(settings.sources[i].location.view()), c.sources[i].second);
            EXPECT_TRUE(settings.sources[i].second_text.empty());
            EXPECT_TRUE(settings.sources[i].enabled);
        }
        EXPECT_EQ(settings.value_at_16, 1u);
        EXPECT_EQ(std::u16string(settings.backup_folder.view()), c.backup_folder);
        EXPECT_EQ(std::u16string(settings.base_folder.view()), c.core);
        EXPECT_EQ(std::u16string(settings.data_folder.view()), c.data);
        // Still holds a variable reference, unlike the base and data folders, which are already
        // real paths.
        EXPECT_EQ(std::u16string(settings.temp_folder.view()), u"%DataFolder%/temp/");
        EXPECT_EQ(std::u16string(settings.index_file.view()), u"index/u1313g.xml");
        EXPECT_EQ(std::u16string(settings.config_file.view()), u"updates/upd/updcfg.xml");
        EXPECT_TRUE(settings.spare_text_1.empty() && settings.spare_text_2.empty() &&
                    settings.spare_text_3.empty());
        EXPECT_EQ(settings.spare_value, 0u);
    }
}

}  // namespace
