// The storage serializer's class factories and the factory of provider-bound serializers.
#include <gtest/gtest.h>

#include "orx/generic_object_factory.h"
#include "orx/iobject_factory.h"
#include "orx/istorage_serializer_factory.h"
#include "orx/meta_info_catalogue.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx/thread_manager_settings.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/memory_storage.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/table_meta_info_provider.h"
#include "storage_serializer.h"
#include "storage_serializer_factory.h"

namespace {

// Provides the services a serializer needs and checks after each test that everything taken from
// them was given back.
class StorageSerializerFactoryTest : public ::testing::Test {
protected:
    StorageSerializerFactoryTest()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
    }

    void SetUp() override { objects_before_ = orx::ModuleObjectCount.load(); }

    void TearDown() override
    {
        // The test body's local pointers are gone by the time this runs, so any difference is a
        // reference or block that was not returned. Objects kept in fixture members would still
        // count here.
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(provider_.refs(), 0u);
    }

    // Made as the module's class switch makes it: the class's factory, then an instance.
    template <class T, class I>
    orx::result_t CreateThroughClassFactory(orx::objptr_t<I>& object)
    {
        orx::objptr_t<orx::IObjectFactory> factory;
        // The first id is the one this factory belongs to and the third the one asked for; they
        // are equal here, so a factory must come back.
        EXPECT_EQ(orx::GetObjectFactoryForClass<T>(T::class_id, &locator_, T::class_id,
                                                   factory.Ref()),
                  orx::sOk);
        // Without this check a failed lookup would go on to a call through a null pointer.
        if (!factory)
            return orx::eUnexpected;
        return factory->CreateInstance(&locator_, I::interface_id,
                                       reinterpret_cast<void**>(object.Ref()));
    }

    // The services are declared before the locator that refers to them, so they are destroyed
    // after it.
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    orx_test::TableMetaInfoProvider provider_{
        {orx::DescriptorOf<orx::ThreadManagerSettings>()}};
    std::uint32_t objects_before_ = 0;
};

TEST_F(StorageSerializerFactoryTest, ClassIdsOfTheTwoClasses)
{
    EXPECT_EQ(orx::StorageSerializer::class_id, 0x79131E29u);
    EXPECT_EQ(orx::StorageSerializerFactory::class_id, 0x66053A85u);
    orx::IObjectFactory* factory = nullptr;
    // Asking the serializer's factory for the other class's id is refused, and the output stays
    // null.
    EXPECT_EQ(orx::GetObjectFactoryForClass<orx::StorageSerializer>(
                  orx::StorageSerializer::class_id, &locator_, 0x66053A85u, &factory),
              orx::eNotImplemented);
    EXPECT_EQ(factory, nullptr);
}

// The class factory's serializer takes its descriptors from the locator's registry only.
TEST_F(StorageSerializerFactoryTest, ClassFactorySerializerNeedsTheRegistry)
{
    orx::objptr_t<orx::IStorageSerializer> serializer;
    ASSERT_EQ((CreateThroughClassFactory<orx::StorageSerializer>(serializer)), orx::sOk);
    ASSERT_TRUE(serializer);
    orx::objptr_t<orx::IStorageSerializer2> second;
    EXPECT_EQ(serializer->QueryInterface(orx::IStorageSerializer2::interface_id,
                                         reinterpret_cast<void**>(second.Ref())),
              orx::sOk);
    EXPECT_TRUE(second);

    const orx::ThreadManagerSettings settings{1, 2};
    orx::IStorage* tree = orx_test::MemoryStorage::Create();
    // Fails although the caller passes the descriptor: the locator has no registry here and the
    // class factory binds no provider.
    EXPECT_EQ(serializer->Serialize(tree, &settings,
                                    orx::DescriptorOf<orx::ThreadManagerSettings>()),
              orx::eNotInitialized);
    // Starts at 1, so the 0 below must come from the call. It shows that the failed Serialize
    // wrote no value into the tree.
    std::uint32_t values = 1;
    EXPECT_EQ(tree->GetValueCount(&values), orx::sOk);
    EXPECT_EQ(values, 0u);
    tree->Release();
}

TEST_F(StorageSerializerFactoryTest, MissingServiceFailsTheCreation)
{
    locator_.Forget(orx::ITracer::service_id);
    orx::objptr_t<orx::IStorageSerializer> serializer;
    // The helper expects the class factory itself to be obtained, so the missing tracer has to
    // show in CreateInstance.
    EXPECT_TRUE(orx::Failed(CreateThroughClassFactory<orx::StorageSerializer>(serializer)));
    EXPECT_FALSE(serializer);
}

TEST_F(StorageSerializerFactoryTest, FactoryMakesSerializersBoundToTheCallersProvider)
{
    orx::objptr_t<orx::IStorageSerializerFactory> factory;
    ASSERT_EQ((CreateThroughClassFactory<orx::StorageSerializerFactory>(factory)), orx::sOk);
    ASSERT_TRUE(factory);
    orx::IStorageSerializer2* out = nullptr;
    ASSERT_EQ(factory->CreateSerializer(&provider_, false, &out), orx::sOk);
    ASSERT_NE(out, nullptr);
    // Takes over the reference in the raw pointer through Ref(), without adding another one.
    orx::objptr_t<orx::IStorageSerializer2> serializer;
    *serializer.Ref() = out;
    // The serializer holds on to the caller's provider; TearDown checks that it lets go again.
    EXPECT_GT(provider_.refs(), 0u);

    const orx::ThreadManagerSettings settings{3, 4};
    orx::IStorage* tree = orx_test::MemoryStorage::Create();
    ASSERT_EQ(serializer->Serialize(
                  orx::ObjectDescriptorPair{&settings,
                                            orx::DescriptorOf<orx::ThreadManagerSettings>()},
                  tree, 0, nullptr),
              orx::sOk);
    // Has no descriptor, so the type must be found from what was stored, with the provider's help.
    orx::SerObjectPtr holder;
    ASSERT_EQ(serializer->Deserialize(holder, tree, 0, nullptr), orx::sOk);
    ASSERT_FALSE(holder.empty());
    EXPECT_EQ(static_cast<orx::ThreadManagerSettings*>(holder.get())->idleTimeout, 4u);
    // Frees the loaded object, as TearDown accepts no live blocks.
    holder.Reset();
    tree->Release();
}

TEST_F(StorageSerializerFactoryTest, FactoryAnswersItsOwnInterfaceOnly)
{
    orx::objptr_t<orx::IStorageSerializerFactory> factory;
    ASSERT_EQ((CreateThroughClassFactory<orx::StorageSerializerFactory>(factory)), orx::sOk);
    for (const orx::iid_t iid : {orx::iid_t{0}, orx::IStorageSerializerFactory::interface_id}) {
        void* out = nullptr;
        ASSERT_EQ(factory->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, factory.get());
        // Returns the reference the query added; the objptr keeps its own.
        factory->Release();
    }
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(factory->QueryInterface(orx::IStorageSerializer::interface_id, &out),
              orx::eNoInterface);
    // A refused query leaves the output as it was, unlike the store's classes, which set it to
    // null.
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(factory->CreateSerializer(nullptr, true, nullptr), orx::eInvalidArg);
}

TEST_F(StorageSerializerFactoryTest, FailedCreationIsTracedAndLeavesOutAlone)
{
    orx::objptr_t<orx::IStorageSerializerFactory> factory;
    ASSERT_EQ((CreateThroughClassFactory<orx::StorageSerializerFactory>(factory)), orx::sOk);
    // The serializer takes its own allocator from the locator, which no longer has one.
    locator_.Forget(orx::IAllocator::service_id);
    // A marker that is compared but not followed; it shows whether a failed call wrote to the
    // output.
    auto* const kept = reinterpret_cast<orx::IStorageSerializer2*>(0x1234);
    orx::IStorageSerializer2* out = kept;
    // The factory was made while the allocator was still registered, so what fails here is the
    // serializer's creation.
    EXPECT_TRUE(orx::Failed(factory->CreateSerializer(nullptr, true, &out)));
    EXPECT_EQ(out, kept);
    // One failure gives exactly one trace line, at error level.
    ASSERT_EQ(tracer_.lines().size(), 1u);
    EXPECT_EQ(tracer_.lines()[0].level, orx::kTraceError);
}

}  // namespace
