// The proxy/stub factory registries and the remoting metainfo provider.
#include "remoting_ps_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "interface_ps_factory.h"
#include "local_ps_factory_registry.h"
#include "orx/meta_info_catalogue.h"
#include "orx/module_object_count.h"
#include "orx/remoting_records.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/pthread_failures.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/stack_object.h"
#include "remotable_interfaces.h"
#include "remoting_meta_info_provider.h"

namespace {

using orx::objptr_t;

class PSFactoryRegistryTest : public ::testing::Test {
protected:
    // Only the allocator and the tracer are provided, so the objects under test have to manage
    // with these two services.
    void SetUp() override
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
    }

    void TearDown() override
    {
        // The test body's local pointers are gone by now, so a remaining block, reference or
        // object was leaked by the code under test.
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
    }

    objptr_t<orx::IFactoryTable> MakeTable()
    {
        return orx_test::CreateByFactory<orx::RemotingPSFactory, orx::IFactoryTable>(&locator_);
    }

    // Taken while the fixture is constructed, before the test makes a table; TearDown compares
    // against it.
    std::int32_t objects_before_ = orx::ModuleObjectCount.load();
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
};

TEST_F(PSFactoryRegistryTest, TheTableListsItsTenIdsInUnsignedOrder)
{
    const objptr_t<orx::IFactoryTable> table = MakeTable();
    ASSERT_TRUE(table);
    orx::vector_t<std::uint32_t> ids;
    // A leftover entry: the comparison below fails if GetFactoryIds appends to the list instead of
    // replacing its content.
    ids.push_back(7);
    ASSERT_EQ(table->GetFactoryIds(&ids), orx::sOk);
    const std::vector<std::uint32_t> listed(ids.begin(), ids.end());
    // Compared as signed numbers, 0x84B5BC07 has its top bit set and would come before 0x1DAA4E9A.
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{0x1DAA4E9A, 0x84B5BC07, 0x9215F5EC, 0x9890BE5D,
                                                  0xAC667D1A, 0xBA90AFAD, 0xBCCF76D2, 0xC37CF79A,
                                                  0xEF80CE2C, 0xF3C0101D}));
    // The fill order is the remotable interfaces' own, not the sorted one.
    EXPECT_EQ(orx::kRemotableInterfaces[0].interfaceId, 0x84B5BC07u);
    // This id is last in the fill order but fifth in the sorted list above.
    EXPECT_EQ(orx::kRemotableInterfaces[9].interfaceId, 0xAC667D1Au);
}

TEST_F(PSFactoryRegistryTest, FactoriesAreMadeOnceAndUnregisteredIdsAreGone)
{
    const objptr_t<orx::IFactoryTable> table = MakeTable();
    ASSERT_TRUE(table);
    // Counted after the table exists, so that a later rise comes from the factories alone.
    const std::int32_t objects = orx::ModuleObjectCount.load();
    objptr_t<orx::IObject> first;
    objptr_t<orx::IObject> second;
    ASSERT_EQ(table->GetFactory(0x84B5BC07, first.Ref()), orx::sOk);
    ASSERT_EQ(table->GetFactory(0x84B5BC07, second.Ref()), orx::sOk);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects + 1) << "one factory was made";
    void* ps = nullptr;
    ASSERT_EQ(first->QueryInterface(orx::IPSFactory::interface_id, &ps), orx::sOk);
    EXPECT_EQ(ps, first.get());
    static_cast<orx::IPSFactory*>(ps)->Release();
    // Starts non-null so that the check below proves that a failed query clears the pointer.
    void* none = &ps;
    EXPECT_EQ(first->QueryInterface(orx::IStub::interface_id, &none), orx::eNoInterface);
    EXPECT_EQ(none, nullptr);
    // Both references have to go before the entry is unregistered; otherwise they would keep the
    // factory alive and the object count would not fall.
    first = nullptr;
    second = nullptr;
    EXPECT_EQ(table->UnregisterFactory(0x84B5BC07), orx::sOk);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects) << "the cached factory went with its entry";
    objptr_t<orx::IObject> gone;
    EXPECT_EQ(table->GetFactory(0x84B5BC07, gone.Ref()), orx::eNotFound);
    EXPECT_EQ(table->UnregisterFactory(0x84B5BC07), orx::eNotFound);
    EXPECT_EQ(table->GetFactory(0x12345678, gone.Ref()), orx::eNotFound);
}

TEST_F(PSFactoryRegistryTest, RegisteringAPresentIdIsRefusedAndKeepsTheOldEntry)
{
    // Declared before the table and so destroyed after it, because the table still lists this
    // object when the test ends.
    orx_test::StackObject<orx::IObject, 0x9C6D308A> other;
    const objptr_t<orx::IFactoryTable> table = MakeTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->RegisterFactory(0xEF80CE2C, &other), orx::eFound);
    // The refused factory was not retained: its count is still 0.
    EXPECT_EQ(other.refs(), 0u);
    objptr_t<orx::IObject> kept;
    ASSERT_EQ(table->GetFactory(0xEF80CE2C, kept.Ref()), orx::sOk);
    EXPECT_NE(kept.get(), &other);
    kept = nullptr;
    EXPECT_EQ(table->RegisterFactory(0x5EED0001, &other), orx::sOk);
    ASSERT_EQ(table->GetFactory(0x5EED0001, kept.Ref()), orx::sOk);
    EXPECT_EQ(kept.get(), &other);
    kept = nullptr;
    orx::vector_t<std::uint32_t> ids;
    ASSERT_EQ(table->GetFactoryIds(&ids), orx::sOk);
    // The ten built-in ids plus the one just registered.
    EXPECT_EQ(ids.size(), 11u);
    EXPECT_EQ(ids[0], 0x1DAA4E9Au);
    // 0x5EED0001 sorts between 0x1DAA4E9A and 0x84B5BC07, so a late registration lands in its
    // place and not at the end.
    EXPECT_EQ(ids[1], 0x5EED0001u);
}

TEST_F(PSFactoryRegistryTest, ALockThatCannotBeMadeFailsTheTableWithTheConstructionTrace)
{
    // The next pthread_rwlock_init reports EAGAIN, which makes the table fail while it is being
    // constructed. TearDown then shows that the half-made object left nothing behind.
    orx_test::FailNextPthreadRwlockInit(EAGAIN);
    void* out = nullptr;
    EXPECT_EQ(orx_test::CreateByFactory<orx::RemotingPSFactory>(&locator_, 0, &out),
              orx::eInsufficientResources);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(tracer_.texts_at(orx::kTraceError),
              (std::vector<std::string>{"Failed to construct object; result = 8000006c"}));
}

TEST_F(PSFactoryRegistryTest, TheLocalRegistryKeepsTheFirstFactory)
{
    orx_test::StackObject<orx::IObject, 0x9C6D308A> first;
    orx_test::StackObject<orx::IObject, 0x9C6D308A> second;
    const objptr_t<orx::IPSFactoryRegistry> registry =
        orx_test::CreateByFactory<orx::LocalPSFactoryRegistry, orx::IPSFactoryRegistry>(&locator_);
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->RegisterFactory(0x34FB3221, &first), orx::sOk);
    // A repeated id is reported as success here, whereas RemotingPSFactory answers eFound. In both
    // the old entry stays, and the count of `second` shows that it was not retained.
    EXPECT_EQ(registry->RegisterFactory(0x34FB3221, &second), orx::sOk);
    EXPECT_EQ(second.refs(), 0u);
    objptr_t<orx::IObject> found;
    ASSERT_EQ(registry->GetFactory(0x34FB3221, found.Ref()), orx::sOk);
    EXPECT_EQ(found.get(), &first);
    // Drops the test's own reference, so that the count of `first` can reach 0 once the entry is
    // unregistered.
    found = nullptr;
    EXPECT_EQ(registry->GetFactory(0x1DAA4E9A, found.Ref()), orx::eNotFound);
    // The id is registered at this point, so the refusal is due to the null out pointer alone.
    EXPECT_EQ(registry->GetFactory(0x34FB3221, nullptr), orx::eInvalidArg);
    EXPECT_EQ(registry->UnregisterFactory(0x34FB3221), orx::sOk);
    EXPECT_EQ(first.refs(), 0u);
    // Unregistering an absent id succeeds here, unlike in RemotingPSFactory, which answers
    // eNotFound.
    EXPECT_EQ(registry->UnregisterFactory(0x34FB3221), orx::sOk);
    EXPECT_EQ(registry->GetFactory(0x34FB3221, found.Ref()), orx::eNotFound);
    void* alias = nullptr;
    EXPECT_EQ(registry->QueryInterface(0x75D05098, &alias), orx::sOk);
    static_cast<orx::IObject*>(alias)->Release();
    EXPECT_EQ(orx::LocalPSFactoryRegistry::class_id, 0xE082E34Fu);
}

TEST_F(PSFactoryRegistryTest, TheMetaInfoProviderHoldsTheFiveRemotingRecords)
{
    const objptr_t<orx::IMetaInfoProvider> provider =
        orx_test::CreateByFactory<orx::RemotingMetaInfoProvider, orx::IMetaInfoProvider>(
            &locator_);
    ASSERT_TRUE(provider);
    EXPECT_EQ(orx::RemotingMetaInfoProvider::class_id, 0x7642A319u);
    orx::vector_t<std::uint32_t> ids;
    ASSERT_EQ(provider->GetAllMetaInfo(&ids), orx::sOk);
    std::vector<std::uint32_t> listed(ids.begin(), ids.end());
    // Sorted first, so the test does not depend on the order in which the provider lists its
    // records.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{0x27117C3B, 0x56428F2C, 0xAC96E8FA, 0xDFA803EE,
                                                  0xE9DF2714}));
    const orx::MetaInfo* tcp = nullptr;
    ASSERT_EQ(provider->GetMetaInfo(0x56428F2C, &tcp), orx::sOk);
    // The same address, not merely equal content: the provider hands out the shared descriptor
    // itself.
    ASSERT_EQ(tcp, orx::DescriptorOf<orx::TcpTransportConnectionInfo>());
    const orx::MetaInfoField* remote_port = nullptr;
    // The field array carries no length and ends at the entry whose type word is kTerminator. A
    // field may have no name, hence the null check before the comparison.
    for (const orx::MetaInfoField* field = tcp->fields;
         field->type_word != orx::type_word::kTerminator; ++field) {
        if (field->name && std::string(field->name) == "remotePort")
            remote_port = field;
    }
    ASSERT_NE(remote_port, nullptr);
    EXPECT_EQ(remote_port->offset, offsetof(orx::TcpTransportConnectionInfo, remotePort));
    EXPECT_EQ(tcp->size, sizeof(orx::TcpTransportConnectionInfo));
#if defined(__i386__)
    // Fixed numbers are checked for 32-bit x86 only, since the layout changes with the pointer
    // size. There remotePort starts at 68 and the record ends 4 bytes later, at 72.
    EXPECT_EQ(tcp->size, 72u);
    EXPECT_EQ(remote_port->offset, 68u);
#endif
    // Default construction: empty strings, ports 0.
    void* made = tcp->operations->Create(nullptr, &allocator_);
    ASSERT_NE(made, nullptr);
    const auto* info = static_cast<const orx::TcpTransportConnectionInfo*>(made);
    EXPECT_EQ(info->remotePort, 0u);
    EXPECT_EQ(info->localPort, 0u);
    EXPECT_TRUE(info->remoteAddress.empty());
    // Destroy ends the object but leaves its memory, which came from allocator_ and has to go back
    // there; otherwise TearDown would count a live block.
    tcp->operations->Destroy(made);
    allocator_.Free(made);
    const orx::MetaInfo* settings = nullptr;
    ASSERT_EQ(provider->GetMetaInfo(0xAC96E8FA, &settings), orx::sOk);
    orx::ThreadBasedORPCServerFactorySettings defaults;
    settings->operations->Construct(&defaults, nullptr);
    EXPECT_EQ(defaults.maxProcessorThreads, 8u);
    EXPECT_EQ(defaults.maxRequestQueueLength, 10000u);
    EXPECT_FALSE(defaults.limitPerServer);
    void* registry = nullptr;
    ASSERT_EQ(provider->QueryInterface(0xFE7DA4E6, &registry), orx::sOk);
    static_cast<orx::IObject*>(registry)->Release();
}

}  // namespace
