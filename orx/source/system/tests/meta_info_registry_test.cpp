/*
 * Checks a registry that keeps its own descriptor table and a list of other providers. A lookup
 * goes to the own table first and then to the listed providers, and the id list is put together in
 * the same order. The tests reach one object through two pointers, one for lookups and
 * descriptors, the other for listing providers. Listing takes a reference, so the reference counts
 * show who still holds whom, and overlapping ids show up as traced notices.
 */
#include "meta_info_registry.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "meta_info_objects.h"
#include "orx/imeta_info_provider_registry.h"
#include "orx/meta_info_catalogue.h"

namespace {

using orx::DescriptorOf;
using orx::IMetaInfoProvider;
using orx::IMetaInfoProviderRegistry;
using orx::IMetaInfoRegistry;
using orx::MetaInfo;
using orx::objptr_t;

class MetaInfoRegistryTest : public orx_test::MetaInfoObjectTest {
protected:
    // The base runs first because it records the object count; recorded after the registry was
    // made, it would include an object that is gone by TearDown.
    void SetUp() override
    {
        MetaInfoObjectTest::SetUp();
        registry_ = Create<orx::MetaInfoRegistry>();
        ASSERT_TRUE(registry_);
        ASSERT_EQ(registry_->QueryInterface(IMetaInfoProviderRegistry::interface_id,
                                            reinterpret_cast<void**>(providers_.Ref())),
                  orx::sOk);
    }

    // Both pointers refer to the same object and the fixture's members outlive this call, so they
    // are emptied by hand; only then can the base find the counts back at their start.
    void TearDown() override
    {
        providers_.reset();
        registry_.reset();
        MetaInfoObjectTest::TearDown();
    }

    // "<operation> @0x<registry> Meta info id <id> has already registred"
    std::string Notice(const char* operation, std::uint32_t id) const
    {
        char address[32];
        std::snprintf(address, sizeof address, "0x%" PRIxPTR,
                      reinterpret_cast<std::uintptr_t>(registry_.get()));
        // The id is written in decimal here, so 0x58E5A230 appears as 1491444272, while the
        // duplicate text of the own table uses hex.
        return std::string(operation) + " @" + address + " Meta info id " + std::to_string(id) +
               " has already registred";
    }

    // Release returns the count that is left, so adding and dropping one reference reads the count
    // without changing it.
    static std::uint32_t CountOf(IMetaInfoProvider* provider)
    {
        provider->AddRef();
        return provider->Release();
    }

    objptr_t<IMetaInfoProvider> registry_;
    objptr_t<IMetaInfoProviderRegistry> providers_;
};

// A descriptor that carries the id of ipv4_t, to tell the own table from the providers.
const MetaInfo kShadowIpv4{0x58E5A230, "shadow", 4, DescriptorOf<orx::ipv4_t>()->fields,
                           DescriptorOf<orx::ipv4_t>()->operations};

TEST_F(MetaInfoRegistryTest, ANewRegistryIsEmpty)
{
    EXPECT_TRUE(IdsOf(registry_.get()).empty());
    const MetaInfo* found = nullptr;
    EXPECT_EQ(registry_->GetMetaInfo(0x58E5A230, &found), orx::eNotFound);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(orx::MetaInfoRegistry::class_id, 0xD7F83506u);
}

TEST_F(MetaInfoRegistryTest, IdZeroIsAFailedCheckAndSearchesNothing)
{
    // With a filled provider listed there is something to search, yet id 0 gives eUnknownException
    // and not eNotFound: it is turned away as an id, not missed.
    const objptr_t<IMetaInfoProvider> provider = Create<orx::ServicesMetaInfoProvider>();
    ASSERT_EQ(providers_->Register(provider.get()), orx::sOk);
    const MetaInfo* found = nullptr;
    EXPECT_EQ(registry_->GetMetaInfo(0, &found), orx::eUnknownException);
    EXPECT_EQ(found, nullptr);
}

TEST_F(MetaInfoRegistryTest, RegisteringOverlappingProvidersNotesEverySharedId)
{
    const objptr_t<IMetaInfoProvider> services = Create<orx::ServicesMetaInfoProvider>();
    const objptr_t<IMetaInfoProvider> scheduler = Create<orx::SchedulerMetaInfoProvider>();
    ASSERT_EQ(providers_->Register(services.get()), orx::sOk);
    EXPECT_TRUE(LinesAt(orx::kTraceWarning).empty());
    tracer_.clear();
    ASSERT_EQ(providers_->Register(scheduler.get()), orx::sOk);

    const std::vector<std::string> lines = LinesAt(orx::kTraceWarning);
    // Eleven of the scheduler's 14 ids are also in the services provider; the other three, such as
    // 0xA263242D, give no notice. Overlap is reported but does not stop the registration.
    EXPECT_EQ(lines.size(), 11u);
    std::set<std::string> expected;
    for (const std::uint32_t id : {0xE3E842C7u, 0xA27CC0F9u, 0x8AFDEF28u, 0x5AAF69C8u, 0xA8860BAEu,
                                   0x6E3FBE91u, 0x874A7FAAu, 0xD6426858u, 0x141C3D6Cu, 0xD5974E38u,
                                   0xFA494D3Au})
        expected.insert(Notice("Register", id));
    // Compared as sets, so the order of the notices does not matter; the line count above rules
    // out repeats that a set would hide.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);

    EXPECT_EQ(providers_->Register(scheduler.get()), orx::eFound);
    // The refused second call took no reference, or the count would be 3.
    EXPECT_EQ(CountOf(scheduler.get()), 2u);  // the test's and the registry's
}

TEST_F(MetaInfoRegistryTest, NoticesNeedTheWarningLevel)
{
    const objptr_t<IMetaInfoProvider> services = Create<orx::ServicesMetaInfoProvider>();
    ASSERT_EQ(providers_->Register(services.get()), orx::sOk);
    tracer_.SetLevel(orx::kTraceError);
    tracer_.clear();
    EXPECT_EQ(providers_->Register(services.get()), orx::eFound);
    // Services already provides ipv4_t, so at the warning level this call would trace a notice; at
    // the error level it succeeds silently.
    EXPECT_EQ(registry_->RegisterMetaInfo(DescriptorOf<orx::ipv4_t>()), orx::sOk);
    EXPECT_TRUE(tracer_.lines().empty());
}

TEST_F(MetaInfoRegistryTest, LookupAsksTheOwnTableFirstThenTheProvidersInOrder)
{
    const objptr_t<IMetaInfoProvider> threads = Create<orx::ThreadSettingsMetaInfoProvider>();
    const objptr_t<IMetaInfoProvider> services = Create<orx::ServicesMetaInfoProvider>();
    ASSERT_EQ(providers_->Register(threads.get()), orx::sOk);
    ASSERT_EQ(providers_->Register(services.get()), orx::sOk);

    const MetaInfo* found = nullptr;
    ASSERT_EQ(registry_->GetMetaInfo(0x31752E60, &found), orx::sOk);
    EXPECT_EQ(found, DescriptorOf<orx::ThreadPoolParams>());
    ASSERT_EQ(registry_->GetMetaInfo(0x58E5A230, &found), orx::sOk);
    EXPECT_EQ(found, DescriptorOf<orx::ipv4_t>());

    tracer_.clear();
    // An id known from a provider may still be added to the own table, at the cost of one notice.
    // From here on the lookup gives the shadow descriptor, which hides the one in services.
    ASSERT_EQ(registry_->RegisterMetaInfo(&kShadowIpv4), orx::sOk);
    EXPECT_EQ(LinesAt(orx::kTraceWarning),
              (std::vector<std::string>{Notice("RegisterMetaInfo", 0x58E5A230)}));
    ASSERT_EQ(registry_->GetMetaInfo(0x58E5A230, &found), orx::sOk);
    EXPECT_EQ(found, &kShadowIpv4);

    // The own table refuses a second entry for the id, with the duplicate text.
    tracer_.clear();
    EXPECT_EQ(registry_->RegisterMetaInfo(DescriptorOf<orx::ipv4_t>()), orx::eFound);
    EXPECT_EQ(LinesAt(orx::kTraceError),
              (std::vector<std::string>{"Failed to register metainfo: duplicate serialization id "
                                        "0x58e5a230 (shadow and ipv4_t)"}));

    const MetaInfo* untouched = &kShadowIpv4;
    EXPECT_EQ(registry_->GetMetaInfo(0x12345678, &untouched), orx::eNotFound);
    EXPECT_EQ(untouched, &kShadowIpv4);
}

TEST_F(MetaInfoRegistryTest, AllIdsAreTheOwnThenEachProvidersWithDuplicates)
{
    const objptr_t<IMetaInfoProvider> threads = Create<orx::ThreadSettingsMetaInfoProvider>();
    ASSERT_EQ(registry_->RegisterMetaInfo(DescriptorOf<orx::ThreadPoolParams>()), orx::sOk);
    ASSERT_EQ(registry_->RegisterMetaInfo(DescriptorOf<orx::ipv4_t>()), orx::sOk);
    ASSERT_EQ(providers_->Register(threads.get()), orx::sOk);
    // Own ids first, ascending, then the provider's three. 0x31752E60 sits in both and is listed
    // twice, so there are 2 + 3 = 5 entries and the whole is not sorted.
    EXPECT_EQ(IdsOf(registry_.get()),
              (std::vector<std::uint32_t>{0x31752E60, 0x58E5A230, 0x31752E60, 0x8447E76F,
                                          0xB169848C}));
}

TEST_F(MetaInfoRegistryTest, UnregisterDropsTheProviderAndItsReference)
{
    const objptr_t<IMetaInfoProvider> threads = Create<orx::ThreadSettingsMetaInfoProvider>();
    EXPECT_EQ(providers_->Unregister(threads.get()), orx::eNotFound);
    ASSERT_EQ(providers_->Register(threads.get()), orx::sOk);
    // The test's pointer and the registry's entry make 2; Unregister has to bring it back to 1.
    EXPECT_EQ(CountOf(threads.get()), 2u);
    ASSERT_EQ(providers_->Unregister(threads.get()), orx::sOk);
    EXPECT_EQ(CountOf(threads.get()), 1u);
    const MetaInfo* found = nullptr;
    EXPECT_EQ(registry_->GetMetaInfo(0x31752E60, &found), orx::eNotFound);
    EXPECT_EQ(providers_->Register(nullptr), orx::eInvalidArg);
}

TEST_F(MetaInfoRegistryTest, TheRegistryCannotListItself)
{
    EXPECT_EQ(providers_->Register(registry_.get()), orx::eInvalidArg);
    const MetaInfo* found = nullptr;
    EXPECT_EQ(registry_->GetMetaInfo(0x31752E60, &found), orx::eNotFound);
}

TEST_F(MetaInfoRegistryTest, RegistriesThatListEachOtherEndEveryLookup)
{
    const objptr_t<IMetaInfoProvider> other = Create<orx::MetaInfoRegistry>();
    objptr_t<IMetaInfoProviderRegistry> others;
    ASSERT_EQ(other->QueryInterface(IMetaInfoProviderRegistry::interface_id,
                                    reinterpret_cast<void**>(others.Ref())),
              orx::sOk);
    const objptr_t<IMetaInfoProvider> threads = Create<orx::ThreadSettingsMetaInfoProvider>();
    ASSERT_EQ(others->Register(threads.get()), orx::sOk);
    ASSERT_EQ(providers_->Register(other.get()), orx::sOk);
    // Closes a ring: registry_ lists other, and other lists registry_. Each now holds a reference
    // to the other, so without the Unregister at the end neither count would reach zero and
    // TearDown would fail.
    ASSERT_EQ(others->Register(registry_.get()), orx::sOk);

    const MetaInfo* found = nullptr;
    // No hit ends the search for an unknown id, so it is the one that could go round for ever; it
    // has to come back as eNotFound from either side.
    EXPECT_EQ(registry_->GetMetaInfo(0x0BADBAD0, &found), orx::eNotFound);
    EXPECT_EQ(other->GetMetaInfo(0x0BADBAD0, &found), orx::eNotFound);
    const std::uint32_t known = DescriptorOf<orx::ThreadPoolParams>()->serialization_id;
    EXPECT_EQ(registry_->GetMetaInfo(known, &found), orx::sOk);
    EXPECT_EQ(found, DescriptorOf<orx::ThreadPoolParams>());
    // Both own tables are empty, so the three ids come from threads by way of other; the way back
    // into registry_ adds nothing.
    EXPECT_EQ(IdsOf(registry_.get()), IdsOf(threads.get()));

    // The two hold each other until one lets go.
    EXPECT_EQ(others->Unregister(registry_.get()), orx::sOk);
}

TEST_F(MetaInfoRegistryTest, TheLastReleaseReleasesTheProviders)
{
    const objptr_t<IMetaInfoProvider> threads = Create<orx::ThreadSettingsMetaInfoProvider>();
    ASSERT_EQ(providers_->Register(threads.get()), orx::sOk);
    providers_.reset();
    registry_.reset();
    // Down from 2 to the test's own reference: destroying the registry gave back the one it took
    // in Register.
    EXPECT_EQ(CountOf(threads.get()), 1u);
}

TEST_F(MetaInfoRegistryTest, TheRegistryInterfaceIsAViewOfTheRegistry)
{
    objptr_t<IMetaInfoRegistry> view;
    ASSERT_EQ(registry_->QueryInterface(IMetaInfoRegistry::interface_id,
                                        reinterpret_cast<void**>(view.Ref())),
              orx::sOk);
    EXPECT_EQ(view->AddMetaInfo(0x12345678, DescriptorOf<orx::ThreadPoolParams>()),
              orx::eInvalidArg);
    ASSERT_EQ(view->AddMetaInfo(0x31752E60, DescriptorOf<orx::ThreadPoolParams>()), orx::sOk);
    const MetaInfo* found = nullptr;
    ASSERT_EQ(view->GetMetaInfo(0x31752E60, &found), orx::sOk);
    EXPECT_EQ(found, DescriptorOf<orx::ThreadPoolParams>());
    EXPECT_EQ(view->GetMetaInfo(0, &found), orx::eUnknownException);

    void* out = nullptr;
    ASSERT_EQ(view->QueryInterface(0, &out), orx::sOk);
    // Id 0 asked through the view yields the registry's own pointer, so both share one identity
    // and one count; Release on registry_ therefore settles the reference taken through the view.
    EXPECT_EQ(out, registry_.get());
    registry_->Release();
}

}  // namespace
