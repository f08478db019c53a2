#include "um/url_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using um::MakeUrlKey;

TEST(UmUrlKeyTest, FoldsTheMd5DigestInHalf)
{
    // MD5("abc") = 900150983cd24fb0 d6963f7d28e17f72: low word 0x98500190 ^ 0x7d3f96d6,
    // high word 0xb04fd23c ^ 0x727fe128.
    EXPECT_EQ(MakeUrlKey("abc"), 0xc2303314e56f9746u);
    EXPECT_EQ(static_cast<std::uint32_t>(MakeUrlKey("abc")), 0xe56f9746u);
    EXPECT_EQ(static_cast<std::uint32_t>(MakeUrlKey("abc") >> 32), 0xc2303314u);
    // Folds of digests from an independent implementation.
    EXPECT_EQ(MakeUrlKey(""), 0x7af0f86341859d3du);
    EXPECT_EQ(MakeUrlKey("a.b.c.d/x/y"), 0x250f31ce86003390u);
}

TEST(UmUrlKeyTest, TheKeyOfARangeIsThatOfItsBytesAlone)
{
    const std::string text = "xxabcyy";
    EXPECT_EQ(MakeUrlKey(text.data() + 2, text.data() + 5), MakeUrlKey("abc"));
    // A whole string, zero bytes included (an independent digest's fold).
    EXPECT_EQ(MakeUrlKey(std::string("a\0b", 3)), 0xead3381727795e4fu);
    // One key after the other: nothing of the previous digest is left over.
    EXPECT_EQ(MakeUrlKey("a.b.c.d/x/y"), MakeUrlKey("a.b.c.d/x/y"));
}

TEST(UmUrlKeyTest, FindsKeysInAListSortedAsUnsigned)
{
    const std::vector<um::UrlKey> keys = {1, 5, 0x00000000FFFFFFFFu, 0x0000000100000000u,
                                          0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u,
                                          0xFFFFFFFFFFFFFFFFu};
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(um::FindUrlKey(keys.data(), keys.size(), keys[i]), static_cast<std::ptrdiff_t>(i));
    for (const um::UrlKey missing : {um::UrlKey{0}, um::UrlKey{2}, um::UrlKey{0x0000000100000001u},
                                     um::UrlKey{0xFFFFFFFFFFFFFFFEu}})
        EXPECT_EQ(um::FindUrlKey(keys.data(), keys.size(), missing), -1) << missing;
    EXPECT_EQ(um::FindUrlKey(nullptr, 0, 1), -1);
    EXPECT_EQ(um::FindUrlKey(keys.data(), 0, 1), -1);
}

TEST(UmUrlKeyTest, AKeyListedTwiceIsFoundAtItsFirstPlace)
{
    const std::vector<um::UrlKey> keys = {3, 7, 7, 7, 9};
    EXPECT_EQ(um::FindUrlKey(keys.data(), keys.size(), 7), 1);
}

}  // namespace
