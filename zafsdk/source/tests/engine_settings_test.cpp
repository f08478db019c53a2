/*
 * Exercises AddListItem on bare EngineSettings objects, with no engine behind them. An item of the
 * wrong form throws with orx::eInvalidArg and leaves its list empty, while a repeated item only
 * returns false. The list constants serve directly as indexes into the lists.
 */
#include "zafsdk/source/engine_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/exception.h"
#include "zafsdk/zafsdk.h"

namespace {

struct ItemCase {
    std::int32_t list;
    std::string item;
    bool accepted;
};

TEST(EngineSettingsTest, AddressListsTakeOnlyTheirKindOfItem)
{
    const ItemCase cases[] = {
        {WHITE_IP, "0.0.0.0", true},          {WHITE_IP, "255.255.255.255", true},
        {BLACK_IP, "01.2.3.099", true},       {WHITE_IP, "256.1.1.1", false},
        {WHITE_IP, "1.2.3.300", false},       {WHITE_IP, "1.2.3", false},
        {WHITE_IP, "1.2.3.4.", false},        {WHITE_IP, " 1.2.3.4", false},
        {WHITE_IP, "1.2.3.4 ", false},        {WHITE_IP, "0001.2.3.4", false},
        {WHITE_IP, "1..3.4", false},          {BLACK_IP, "a.b.c.d", false},
        {WHITE_IP, "", false},                {WHITE_EMAIL, "a@b", true},
        {BLACK_EMAIL, "a@@b", true},          {WHITE_EMAIL, "ab", false},
        {WHITE_EMAIL, "@b", false},           {WHITE_EMAIL, "a@", false},
        {BLACK_EMAIL, "@", false},            {WHITE_PHRASE, "", true},
        {BLACK_SUR, "256.1.1.1", true},       {BLACK_DNS, "no at sign", true},
    };
    for (const ItemCase& c : cases) {
        zafsdk::EngineSettings settings;
        if (c.accepted) {
            EXPECT_TRUE(zafsdk::AddListItem(settings, c.list, c.item)) << c.item;
            EXPECT_EQ(settings.lists[c.list].size(), 1u) << c.item;
        } else {
            try {
                zafsdk::AddListItem(settings, c.list, c.item);
                ADD_FAILURE() << "accepted " << c.item;
            } catch (const orx::ResultCodeException& refusal) {
                EXPECT_EQ(refusal.GetResult(), orx::eInvalidArg) << c.item;
            }
            EXPECT_TRUE(settings.lists[c.list].empty()) << c.item;
        }
    }
}

TEST(EngineSettingsTest, DuplicatesAreComparedByteForByteAndOrderIsKept)
{
    zafsdk::EngineSettings settings;
    EXPECT_TRUE(zafsdk::AddListItem(settings, BLACK_PHRASE, "viagra"));
    EXPECT_TRUE(zafsdk::AddListItem(settings, BLACK_PHRASE, "Viagra"));
    EXPECT_FALSE(zafsdk::AddListItem(settings, BLACK_PHRASE, "viagra"));
    // The explicit length of 7 keeps the bytes after the zero, so this item differs from a plain
    // "via".
    EXPECT_TRUE(zafsdk::AddListItem(settings, BLACK_PHRASE, std::string("via\0gra", 7)));
    // Duplicates are looked for within one list only.
    EXPECT_TRUE(zafsdk::AddListItem(settings, WHITE_PHRASE, "viagra"));
    EXPECT_EQ(settings.lists[BLACK_PHRASE],
              (std::vector<std::string>{"viagra", "Viagra", std::string("via\0gra", 7)}));
}

}  // namespace
