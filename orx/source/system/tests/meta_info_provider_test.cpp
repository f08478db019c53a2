/*
 * Checks the providers that are created with a set of metainfo descriptors already in them: their
 * ids, lookup, adding, removing and failed creation. A test makes a provider through the fixture's
 * class factory path, calls it through its interface, and compares result codes, the id list and
 * the traced lines. Failures are injected through the locator, the allocator and the pthread
 * helpers. TearDown wants all counts back where they began, so a reference held in a raw pointer
 * is released by hand.
 */
#include "meta_info_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "meta_info_objects.h"
#include "orx/meta_info_catalogue.h"
#include "orx_test/pthread_failures.h"

namespace {

using orx::DescriptorOf;
using orx::IMetaInfoProvider;
using orx::IMetaInfoRegistry;
using orx::MetaInfo;
using orx::objptr_t;

class MetaInfoProviderTest : public orx_test::MetaInfoObjectTest {};

// Only the expected literals go through this. The provider's own list is compared as it was
// returned, so its ascending order is checked along with its content.
std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(MetaInfoProviderTest, TheThreadSettingsProviderHoldsItsThreeIdsAscending)
{
    const objptr_t<IMetaInfoProvider> provider = Create<orx::ThreadSettingsMetaInfoProvider>();
    ASSERT_TRUE(provider);
    EXPECT_EQ(IdsOf(provider.get()),
              (std::vector<std::uint32_t>{0x31752E60, 0x8447E76F, 0xB169848C}));
    EXPECT_EQ(orx::ThreadSettingsMetaInfoProvider::class_id, 0xE8A0F48Bu);
}

TEST_F(MetaInfoProviderTest, TheServicesAndSchedulerProvidersHoldTheirGroups)
{
    const objptr_t<IMetaInfoProvider> services = Create<orx::ServicesMetaInfoProvider>();
    const std::vector<std::uint32_t> service_ids = IdsOf(services.get());
    EXPECT_EQ(orx::ServicesMetaInfoProvider::class_id, 0xCA52FE06u);
    EXPECT_EQ(service_ids,
              Sorted({0x58E5A230, 0x5B61765E, 0xB1550054, 0xFADBE59C, 0x16E07B03, 0x0202D02F,
                      0xE3E842C7, 0xA27CC0F9, 0x8AFDEF28, 0x5AAF69C8, 0xA8860BAE, 0x6E3FBE91,
                      0x874A7FAA, 0xD6426858, 0x141C3D6C, 0xD5974E38, 0xFA494D3A, 0xB169848C,
                      0x8447E76F, 0x554BA3B3}));
    EXPECT_EQ(service_ids.size(), 20u);

    const objptr_t<IMetaInfoProvider> scheduler = Create<orx::SchedulerMetaInfoProvider>();
    EXPECT_EQ(orx::SchedulerMetaInfoProvider::class_id, 0x525425F5u);
    // Fourteen ids, of which the first eleven also stand in the services list above; the
    // registry's overlap test counts on exactly those eleven.
    EXPECT_EQ(IdsOf(scheduler.get()),
              Sorted({0xE3E842C7, 0xA27CC0F9, 0x8AFDEF28, 0x5AAF69C8, 0xA8860BAE, 0x6E3FBE91,
                      0x874A7FAA, 0xD6426858, 0x141C3D6C, 0xD5974E38, 0xFA494D3A, 0xA263242D,
                      0xB2A50D78, 0xE29CD1EB}));
}

TEST_F(MetaInfoProviderTest, LookupFindsTheStaticDescriptorsAndNothingElse)
{
    const objptr_t<IMetaInfoProvider> provider = Create<orx::ThreadSettingsMetaInfoProvider>();
    const MetaInfo* found = nullptr;
    ASSERT_EQ(provider->GetMetaInfo(0x8447E76F, &found), orx::sOk);
    // Compares addresses: the lookup hands out the static descriptor itself, not a copy.
    EXPECT_EQ(found, DescriptorOf<orx::ThreadPoolSettings>());

    // Below, between and above the stored ids.
    for (const std::uint32_t id : {0x00000001u, 0x31752E61u, 0x8447E770u, 0xFFFFFFFFu}) {
        // A miss has to leave the caller's pointer alone. It is preset to an unrelated descriptor,
        // so writing null or a neighbouring entry would show.
        const MetaInfo* untouched = DescriptorOf<orx::ipv4_t>();
        EXPECT_EQ(provider->GetMetaInfo(id, &untouched), orx::eNotFound) << id;
        EXPECT_EQ(untouched, DescriptorOf<orx::ipv4_t>());
    }
    // The id is one that is held, so the code comes from the null out pointer and not from a miss.
    EXPECT_EQ(provider->GetMetaInfo(0x8447E76F, nullptr), orx::eInvalidArg);
}

TEST_F(MetaInfoProviderTest, ADuplicateIsRefusedWithItsText)
{
    const objptr_t<IMetaInfoProvider> provider = Create<orx::ServicesMetaInfoProvider>();
    tracer_.clear();
    // The provider already holds ipv4_t under 0x58E5A230, and registering the very same descriptor
    // again still counts as a duplicate. The text gives the held name, then the new one, equal
    // here.
    EXPECT_EQ(provider->RegisterMetaInfo(DescriptorOf<orx::ipv4_t>()), orx::eFound);
    EXPECT_EQ(LinesAt(orx::kTraceError),
              (std::vector<std::string>{"Failed to register metainfo: duplicate serialization id "
                                        "0x58e5a230 (ipv4_t and ipv4_t)"}));
    EXPECT_EQ(IdsOf(provider.get()).size(), 20u);

    // A refused level only suppresses the text.
    tracer_.clear();
    // Critical keeps error lines out, yet the result stays eFound: the refusal does not depend on
    // being traced.
    tracer_.SetLevel(orx::kTraceCritical);
    EXPECT_EQ(provider->RegisterMetaInfo(DescriptorOf<orx::ipv6_t>()), orx::eFound);
    EXPECT_TRUE(tracer_.lines().empty());
}

TEST_F(MetaInfoProviderTest, RegisterAndUnregisterKeepTheTableOrdered)
{
    const objptr_t<IMetaInfoProvider> provider = Create<orx::ThreadSettingsMetaInfoProvider>();
    ASSERT_EQ(provider->RegisterMetaInfo(DescriptorOf<orx::ip_endpoint_t>()), orx::sOk);
    ASSERT_EQ(provider->RegisterMetaInfo(DescriptorOf<orx::TransportConnectionInfo>()), orx::sOk);
    // The new ids went to the two ends, 0x0202D02F before 0x31752E60 and 0xE9DF2714 after
    // 0xB169848C, so entries are placed by id and not by time of arrival.
    EXPECT_EQ(IdsOf(provider.get()), (std::vector<std::uint32_t>{0x0202D02F, 0x31752E60,
                                                                 0x8447E76F, 0xB169848C,
                                                                 0xE9DF2714}));
    // The first, the last, one in between.
    EXPECT_EQ(provider->UnregisterMetaInfo(0x0202D02F), orx::sOk);
    EXPECT_EQ(provider->UnregisterMetaInfo(0xE9DF2714), orx::sOk);
    EXPECT_EQ(provider->UnregisterMetaInfo(0x8447E76F), orx::sOk);
    EXPECT_EQ(IdsOf(provider.get()), (std::vector<std::uint32_t>{0x31752E60, 0xB169848C}));
    EXPECT_EQ(provider->UnregisterMetaInfo(0x8447E76F), orx::eNotFound);

    EXPECT_EQ(provider->UnregisterMetaInfo(0x31752E60), orx::sOk);
    EXPECT_EQ(provider->UnregisterMetaInfo(0xB169848C), orx::sOk);  // the only one
    orx::vector_t<std::uint32_t> ids;
    // Stale content, so that the empty result below proves GetAllMetaInfo replaces what the vector
    // held instead of adding to it.
    ids.append(3, 7u);
    ASSERT_EQ(provider->GetAllMetaInfo(&ids), orx::sOk);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(provider->RegisterMetaInfo(nullptr), orx::eInvalidArg);
    EXPECT_EQ(provider->GetAllMetaInfo(nullptr), orx::eInvalidArg);
}

TEST_F(MetaInfoProviderTest, TheRegistryViewAddsOnlyUnderTheDescriptorsOwnId)
{
    const objptr_t<IMetaInfoProvider> provider = Create<orx::ThreadSettingsMetaInfoProvider>();
    objptr_t<IMetaInfoRegistry> view;
    ASSERT_EQ(provider->QueryInterface(IMetaInfoRegistry::interface_id,
                                       reinterpret_cast<void**>(view.Ref())),
              orx::sOk);
    // ThreadPoolParams carries the id 0x31752E60, so 0x12345678 is a mismatch and is refused. With
    // the right id the next call gets past that check and meets the entry already held, hence
    // eFound.
    EXPECT_EQ(view->AddMetaInfo(0x12345678, DescriptorOf<orx::ThreadPoolParams>()),
              orx::eInvalidArg);
    EXPECT_EQ(view->AddMetaInfo(0x31752E60, DescriptorOf<orx::ThreadPoolParams>()), orx::eFound);
    EXPECT_EQ(view->AddMetaInfo(0x58E5A230, DescriptorOf<orx::ipv4_t>()), orx::sOk);
    EXPECT_EQ(view->AddMetaInfo(0x58E5A230, nullptr), orx::eInvalidArg);
    const MetaInfo* found = nullptr;
    ASSERT_EQ(view->GetMetaInfo(0x58E5A230, &found), orx::sOk);
    EXPECT_EQ(found, DescriptorOf<orx::ipv4_t>());
    EXPECT_EQ(view->RegisterMetaInfo(DescriptorOf<orx::ipv6_t>()), orx::sOk);
    // Three ids from creation plus ipv4_t and ipv6_t added through the view make five, so view and
    // provider work on one table.
    EXPECT_EQ(IdsOf(provider.get()).size(), 5u);
}

TEST_F(MetaInfoProviderTest, QueryInterfaceAnswersItsTwoInterfaces)
{
    const objptr_t<IMetaInfoProvider> provider = Create<orx::ServicesMetaInfoProvider>();
    void* out = nullptr;
    ASSERT_EQ(provider->QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, provider.get());
    provider->Release();
    ASSERT_EQ(provider->QueryInterface(0xA53230CB, &out), orx::sOk);
    EXPECT_EQ(out, provider.get());
    provider->Release();
    out = &out;
    EXPECT_EQ(provider->QueryInterface(0x9F0EFFD8, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(MetaInfoProviderTest, AMissingServiceFailsTheCreationAndLeavesNothing)
{
    locator_.Forget(orx::ITracer::service_id);
    // The variable's own address serves as a marker; finding it unchanged after the call shows
    // that the out pointer was not written.
    void* out = &out;
    EXPECT_EQ(CreateThroughFactory<orx::ThreadSettingsMetaInfoProvider>(
                  IMetaInfoProvider::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, &out);

    const int allocs = allocator_.allocs();
    // The tracer is still missing here, yet the result is eNotReady and not eNoInterface, so the
    // allocator's failure decides and its code is passed through as it is.
    locator_.Fail(orx::IAllocator::service_id, orx::eNotReady);
    EXPECT_EQ(CreateThroughFactory<orx::ThreadSettingsMetaInfoProvider>(
                  IMetaInfoProvider::interface_id, &out),
              orx::eNotReady);
    EXPECT_EQ(allocator_.allocs(), allocs);
}

TEST_F(MetaInfoProviderTest, AFailedAllocationIsTracedAsAConstructionException)
{
    allocator_.FailAllAllocs();
    void* out = nullptr;
    EXPECT_EQ(CreateThroughFactory<orx::ServicesMetaInfoProvider>(IMetaInfoProvider::interface_id,
                                                                  &out),
              orx::eOutOfMemory);
    const std::vector<std::string> lines = LinesAt(orx::kTraceError);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // the prefix is left open.
    EXPECT_EQ(lines[0].rfind("Exception during object construction: ", 0), 0u);
}

TEST_F(MetaInfoProviderTest, AFailedLockCreationIsTracedAndDestroysTheObject)
{
    orx_test::FailNextPthreadRwlockInit(EAGAIN);
    void* out = &out;
    EXPECT_EQ(CreateThroughFactory<orx::ThreadSettingsMetaInfoProvider>(
                  IMetaInfoProvider::interface_id, &out),
              orx::eInsufficientResources);
    EXPECT_EQ(out, &out);
    EXPECT_EQ(LinesAt(orx::kTraceError),
              (std::vector<std::string>{"Failed to construct object; result = 8000006c"}));
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
}

TEST_F(MetaInfoProviderTest, ALockFailureIsReturnedAsItsCode)
{
    const objptr_t<IMetaInfoProvider> provider = Create<orx::ThreadSettingsMetaInfoProvider>();
    const MetaInfo* found = nullptr;
    // Armed after creation, so that it hits the unlock in the lookup. The id is held, so a
    // successful search does not hide the lock error.
    orx_test::FailNextPthreadRwlockUnlock(EPERM);
    EXPECT_EQ(provider->GetMetaInfo(0x31752E60, &found), orx::eAccessDenied);
    // Readers still come in after the failed unlock.
    EXPECT_EQ(provider->GetMetaInfo(0x31752E60, &found), orx::sOk);
}

TEST_F(MetaInfoProviderTest, AnUnknownInterfaceDestroysTheNewObject)
{
    void* out = &out;
    EXPECT_EQ(CreateThroughFactory<orx::ThreadSettingsMetaInfoProvider>(0x12345678, &out),
              orx::eNoInterface);
    // Unlike the creation failures above, this one clears the out pointer: the object was built,
    // and its interface query failed.
    EXPECT_EQ(out, nullptr);
}

}  // namespace
