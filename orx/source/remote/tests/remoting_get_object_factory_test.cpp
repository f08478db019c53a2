/*
 * Checks the class switch that answers 0x2839FB5E, from the class id through the factory to the
 * finished table. The locator supplies an allocator and a tracer whose counts show what the table
 * holds. After each test the fixture expects these counts to be zero, so a test must release
 * whatever it obtained.
 */
#include "remoting_get_object_factory.h"

#include <gtest/gtest.h>

#include "orx/module_object_count.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "remoting_ps_factory.h"

namespace {

class RemotingClassSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
    }

    void TearDown() override
    {
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
        EXPECT_EQ(allocator.live_blocks(), 0u);
        EXPECT_EQ(allocator.refs(), 0u);
        EXPECT_EQ(tracer.refs(), 0u);
        EXPECT_EQ(locator.refs(), 0u);
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
};

TEST_F(RemotingClassSwitch, OtherClassIdsGiveNullAndNotImplemented)
{
    // 0x2839FB5F is one above the id that the switch answers, and 0xCF544F63 belongs to the
    // services switch.
    for (orx::clsid_t class_id : {0u, 0x2839FB5Fu, 0xCF544F63u, 0x27C14243u}) {
        orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(&allocator);
        EXPECT_EQ(orx::RemotingGetObjectFactory(&locator, class_id, &out), orx::eNotImplemented)
            << std::hex << class_id;
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(RemotingClassSwitch, MakesTheProxyStubFactoryTable)
{
    orx::IObjectFactory* factory = nullptr;
    ASSERT_EQ(orx::RemotingGetObjectFactory(&locator, 0x2839FB5E, &factory), orx::sOk);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(orx::ModuleObjectCount.load(), 1);

    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(&locator, 0, &out), orx::sOk);
    // Released before the counts are read, so the references found below are the table's own, and
    // the table is shown to live without its factory.
    factory->Release();
    auto* table = static_cast<orx::IObject*>(out);
    EXPECT_EQ(allocator.live_blocks(), 1u) << "its memory comes from the locator's allocator";
    EXPECT_EQ(allocator.refs(), 1u);
    EXPECT_EQ(tracer.refs(), 1u);
    EXPECT_EQ(locator.refs(), 1u);

    void* alias = nullptr;
    ASSERT_EQ(table->QueryInterface(0xA96F285B, &alias), orx::sOk);
    EXPECT_EQ(alias, out);
    static_cast<orx::IObject*>(alias)->Release();

    void* registry = nullptr;
    ASSERT_EQ(table->QueryInterface(0x75D05098, &registry), orx::sOk);
    EXPECT_EQ(registry, out);
    static_cast<orx::IObject*>(registry)->Release();

    // Both queries gave their reference back, so the one from CreateInstance is the last and the
    // count returns 0.
    EXPECT_EQ(table->Release(), 0u);
}

TEST_F(RemotingClassSwitch, TableNeedsTheTracer)
{
    // The tracer is looked up only on creation: the switch still hands out the factory, and
    // CreateInstance passes on the locator's error without touching `out`.
    locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    orx::IObjectFactory* factory = nullptr;
    ASSERT_EQ(orx::RemotingGetObjectFactory(&locator, 0x2839FB5E, &factory), orx::sOk);
    void* out = &allocator;
    EXPECT_EQ(factory->CreateInstance(&locator, 0, &out), orx::eNotFound);
    EXPECT_EQ(out, &allocator);
    factory->Release();
}

}  // namespace
