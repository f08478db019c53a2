/*
 * Checks that wiping a text overwrites each of its units in place, both in the inline buffer and
 * in a separate block, and keeps its length.
 */
#include "orx/wipe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WipeWithZ, OverwritesTheLengthAndKeepsTheTerminatingZero)
{
    orx::string_t text(u"abc");
    orx::WipeWithZ(text);
    EXPECT_EQ(std::u16string(text.view()), u"zzz");
    EXPECT_EQ(text.data()[3], u'\0');
}

TEST(WipeWithZ, ReachesATextInABlockOfItsOwn)
{
    orx::string_t text(u"a password longer than the inline buffer");
    ASSERT_GT(text.size(), orx::string_t::kInlineCapacity);
    orx::WipeWithZ(text);
    EXPECT_EQ(std::u16string(text.view()), std::u16string(text.size(), u'z'));
}

}  // namespace
