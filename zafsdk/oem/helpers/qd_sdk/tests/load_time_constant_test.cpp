/*
 * Checks a constant whose construction lets no exception out and whose failed build is thrown by
 * Get instead.
 */
#include "oem/helpers/load_time_constant.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "orx/basic_string.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/expectations.h"

namespace {

using TextConstant = qd_sdk::LoadTimeConstant<orx::string_t>;

// An exception from the constructor of a namespace-scope object would end the program before main
// could handle it.
static_assert(std::is_nothrow_constructible_v<TextConstant, const char16_t*>);

TEST(LoadTimeConstantTest, HoldsTheValueBuiltFromItsArguments)
{
    const TextConstant text(u"a text longer than the inline buffer");
    EXPECT_EQ(std::u16string(text.Get().view()), u"a text longer than the inline buffer");
}

// A value that could not be built is reported by its first use, not by the construction.
TEST(LoadTimeConstantTest, FailedBuildThrowsOnUse)
{
    orx_test::CountingAllocator allocator;
    allocator.FailAllAllocs();
    {
        const TextConstant text(u"a text longer than the inline buffer", &allocator);
        EXPECT_THROW(text.Get(), std::bad_alloc);
        // The failure is kept, so the second use throws as the first did.
        EXPECT_THROW(text.Get(), std::bad_alloc);
    }
    // Checked after the block, once the constant has been destroyed.
    orx_test::ExpectCleanAllocator(allocator);
}

}  // namespace
