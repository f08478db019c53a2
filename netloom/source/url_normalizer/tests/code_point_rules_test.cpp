/*
 * Checks which code points may appear in decoded text, by testing the edges of each refused range
 * and the accepted code points right next to them.
 */
#include "netloom/source/url_normalizer/code_point_rules.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Only the edges are tested, so the ranges in the table must not touch: the code point before and
// after each one has to be accepted.
TEST(IsAcceptedCharacter, RefusesControlsDirectionChangesSeparatorsNoncharactersAndNonScalars)
{
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Each refused range with the accepted neighbours on both sides.
    const Range refused[] = {
        {0x0000, 0x001F}, {0x007F, 0x009F}, {0x061C, 0x061C}, {0x200E, 0x200F},
        {0x2028, 0x202E}, {0x2066, 0x2069}, {0xD800, 0xDFFF}, {0xFDD0, 0xFDEF},
        {0xFFFE, 0xFFFF}, {0x1FFFE, 0x1FFFF}, {0xEFFFE, 0xEFFFF},
    };
    for (const Range& range : refused) {
        EXPECT_FALSE(UrlNorm::IsAcceptedCharacter(range.first)) << std::hex << range.first;
        EXPECT_FALSE(UrlNorm::IsAcceptedCharacter(range.last)) << std::hex << range.last;
        // Below 0 the subtraction would wrap to 0xFFFFFFFF, which is refused.
        if (range.first != 0) {
            EXPECT_TRUE(UrlNorm::IsAcceptedCharacter(range.first - 1)) << std::hex << range.first;
        }
        EXPECT_TRUE(UrlNorm::IsAcceptedCharacter(range.last + 1)) << std::hex << range.last;
    }
    // The joiners that names of some scripts need, and the last characters of the code space.
    for (char32_t kept : {char32_t{0x200C}, char32_t{0x200D}, char32_t{0xFFFD}, char32_t{0x10FFFD}})
        EXPECT_TRUE(UrlNorm::IsAcceptedCharacter(kept)) << std::hex << kept;
    // The first two are noncharacters at the end of the last plane; the others lie above 0x10FFFF,
    // where the code space ends.
    for (char32_t beyond : {char32_t{0x10FFFE}, char32_t{0x10FFFF}, char32_t{0x110000},
                            char32_t{0xFFFFFFFF}})
        EXPECT_FALSE(UrlNorm::IsAcceptedCharacter(beyond)) << std::hex << beyond;
}

}  // namespace
