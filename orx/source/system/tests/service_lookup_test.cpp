/*
 * Checks that a lookup hands over a found service with exactly one reference, and that a failed
 * lookup leaves the caller's output alone. A scripted locator supplies the answers and records the
 * requests.
 */
#include "orx/service_lookup.h"

#include <gtest/gtest.h>

#include "orx/iallocator.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx::IAllocator;
using orx::objptr_t;

TEST(ServiceLookupTest, AFoundServiceComesWithTheLocatorsReference)
{
    orx_test::CountingAllocator allocator;
    orx_test::ScriptableLocator locator;
    locator.Provide(IAllocator::service_id, &allocator);
    {
        objptr_t<IAllocator> service;
        ASSERT_EQ(orx::LookUpService(&locator, service), orx::sOk);
        EXPECT_EQ(service.get(), &allocator);
        // The reference is the one the locator added; had the lookup added its own, this would be
        // 2 and the count could not return to 0 after the scope.
        EXPECT_EQ(allocator.refs(), 1u);
    }
    EXPECT_EQ(allocator.refs(), 0u);
    ASSERT_EQ(locator.requests().size(), 1u);
    EXPECT_EQ(locator.requests()[0].first, IAllocator::service_id);
    EXPECT_EQ(locator.requests()[0].second, 0u) << "any class serves";
}

TEST(ServiceLookupTest, FailuresLeaveTheOutputAsItWas)
{
    struct Case {
        const char* what;
        bool with_locator;
        orx::result_t answer;
        orx::result_t expected;
    };
    // A locator that reports success but gives no service must not look like success to the
    // caller, so sOk turns into eNoInterface.
    const Case cases[] = {
        {"the locator's failure as it is", true, orx::eAccessDenied, orx::eAccessDenied},
        {"a missing service", true, orx::eNoInterface, orx::eNoInterface},
        {"success without a service", true, orx::sOk, orx::eNoInterface},
        {"no locator", false, orx::sOk, orx::eInvalidArg},
    };
    for (const Case& c : cases) {
        orx_test::CountingAllocator held;
        orx_test::ScriptableLocator locator;
        locator.Fail(IAllocator::service_id, c.answer);
        // The output starts out holding something, so that clearing or replacing it would be
        // noticed.
        objptr_t<IAllocator> service(&held);
        EXPECT_EQ(orx::LookUpService(c.with_locator ? &locator : nullptr, service), c.expected)
            << c.what;
        EXPECT_EQ(service.get(), &held) << c.what;
        // The untyped overload must follow the same rules.
        void* raw = &held;
        EXPECT_EQ(orx::LookUpService(c.with_locator ? &locator : nullptr,
                                     IAllocator::service_id, &raw),
                  c.expected)
            << c.what;
        EXPECT_EQ(raw, &held) << c.what;
    }
}

}  // namespace
