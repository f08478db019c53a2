// The serializers' class factories and the factory of provider-bound serializers.
#include <gtest/gtest.h>

#include "binary_serializer.h"
#include "binary_serializer_factory.h"
#include "orx/generic_object_factory.h"
#include "orx/iobject_factory.h"
#include "orx/meta_info_catalogue.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx/thread_manager_settings.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace {

// Each test runs against its own allocator, tracer and locator, and ends with a leak check over
// all three and the module's object count.
class BinarySerializerFactoryTest : public ::testing::Test {
protected:
    BinarySerializerFactoryTest()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
    }

    // The counter is shared by the whole module, so the check compares against this starting value
    // rather than zero.
    void SetUp() override { objects_before_ = orx::ModuleObjectCount.load(); }

    // Runs after the test body has returned, when its local smart pointers have already released
    // their objects; a reference still held then shows up here as a surviving object, block or
    // service reference.
    void TearDown() override
    {
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
    }

    // Creates T the way a client would, through its class factory, and asks for interface I. The
    // checks do not stop the test, so a failure can return an empty pointer and callers must
    // assert on it first. The class factory is released on return, so the object has to outlive
    // it.
    template <class T, class I>
    orx::objptr_t<I> CreateThroughClassFactory()
    {
        orx::objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(orx::CreateGenericObjectFactory<T>(&locator_, orx::IObjectFactory::interface_id,
                                                     reinterpret_cast<void**>(factory.Ref())),
                  orx::sOk);
        orx::objptr_t<I> object;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(&locator_, I::interface_id,
                                              reinterpret_cast<void**>(object.Ref())),
                      orx::sOk);
        }
        return object;
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    // Declared after the allocator and tracer it is given, so it is destroyed before them.
    orx_test::ScriptableLocator locator_;
    std::uint32_t objects_before_ = 0;
};

TEST_F(BinarySerializerFactoryTest, ModeTwoIsRefusedAndOutIsKept)
{
    auto factory =
        CreateThroughClassFactory<orx::BinarySerializerFactory, orx::IBinarySerializerFactory>();
    ASSERT_TRUE(factory);
    // A marker that is only compared, never dereferenced. Being non-null, it also catches a
    // refusal that clears the output.
    auto* const kept = reinterpret_cast<orx::IBinarySerializer2*>(0x1234);
    orx::IBinarySerializer2* out = kept;
    EXPECT_EQ(factory->CreateSerializer(nullptr, 2, false, &out),
              static_cast<orx::result_t>(0x80000072u));
    EXPECT_EQ(out, kept);
    // Counts from the start of the test, so creating the factory must trace nothing and the
    // refusal exactly one line.
    ASSERT_EQ(tracer_.lines().size(), 1u);
    EXPECT_EQ(tracer_.lines()[0].level, orx::kTraceError);
}

TEST_F(BinarySerializerFactoryTest, ModesZeroAndOneGiveASerializer)
{
    auto factory =
        CreateThroughClassFactory<orx::BinarySerializerFactory, orx::IBinarySerializerFactory>();
    ASSERT_TRUE(factory);
    void* unknown = nullptr;
    EXPECT_EQ(factory->QueryInterface(0x12345678, &unknown), orx::eNoInterface);
    for (const std::uint32_t mode : {0u, 1u}) {
        orx::IBinarySerializer2* out = nullptr;
        ASSERT_EQ(factory->CreateSerializer(nullptr, mode, false, &out), orx::sOk);
        ASSERT_NE(out, nullptr);
        orx::objptr_t<orx::IBinarySerializer> first;
        EXPECT_EQ(out->QueryInterface(orx::IBinarySerializer::interface_id,
                                      reinterpret_cast<void**>(first.Ref())),
                  orx::sOk);
        EXPECT_TRUE(first);
        // Gives up the creation reference by hand because `out` is a raw pointer. `first` still
        // holds its own reference here, dropped at the end of the pass.
        out->Release();
    }
}

// The class factory's serializer takes its descriptors from the locator's registry only.
TEST_F(BinarySerializerFactoryTest, ClassFactorySerializerNeedsTheRegistry)
{
    auto serializer = CreateThroughClassFactory<orx::BinarySerializer, orx::IBinarySerializer>();
    ASSERT_TRUE(serializer);
    const orx::ThreadManagerSettings settings{1, 2};
    void* buffer = nullptr;
    std::uint32_t size = 0;
    // The fixture's locator offers just an allocator and a tracer, so the call fails although a
    // descriptor is passed in directly.
    EXPECT_EQ(serializer->Serialize(&settings, orx::DescriptorOf<orx::ThreadManagerSettings>(),
                                    &allocator_, &buffer, &size),
              orx::eNotInitialized);
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
