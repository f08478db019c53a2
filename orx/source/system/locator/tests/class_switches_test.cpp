#include "class_switches.h"

#include <gtest/gtest.h>

#include "locator_fixture.h"
#include "orx/module_entry.h"
#include "orx/module_object_count.h"
#include "pending_storage_serializer.h"
#include "remoting_get_object_factory.h"

namespace {

using namespace locator_test;

orx::result_t AskModule(orx::IServiceLocator* locator, orx::clsid_t class_id,
                        orx::IObjectFactory** out)
{
    return orx::AskClassSwitches({orx::SerializationGetObjectFactory, orx::SystemGetObjectFactory,
                                  orx::RemotingGetObjectFactory, orx::RootLocatorGetObjectFactory},
                                 locator, class_id, out);
}

struct ClassCase {
    orx::clsid_t class_id;
    orx::iid_t primary;
    bool serialization;
};

// Every class of the module that exists, with the interface its factory's objects answer first.
constexpr ClassCase kClasses[] = {
    {0x7BBEDF0D, 0x239FC1DB, true},  {0x79131E29, 0x16FB48D6, true},
    {0xA5FD79B7, 0xED899BA4, true},  {0x624D978F, 0x570372FA, true},
    {0x6332D8FD, 0x47EAA67D, true},  {0x1B494082, 0x0BAD44EB, false},
    {0x81AC2EDF, 0xA574505F, false}, {0x002849BC, 0xCCD50778, false},
    {0x0BD71EB0, 0xCCD50778, false}, {0x16FAFD30, 0x6EF3329B, false},
    {0x3D3C6B28, 0x029286C5, false}, {0x4887D3F5, 0xDCF1A7DF, false},
    {0x50346620, 0x8B877874, false}, {0x525425F5, 0xA53230CB, false},
    {0x59E90960, 0x75D05098, false}, {0x88130F32, 0x7E948C48, false},
    {0xCA52FE06, 0xA53230CB, false}, {0xCFC85774, 0x4ECB4CA0, false},
    {0xD175B2A3, 0x029286C5, false}, {0xD7F83506, 0xA53230CB, false},
    {0xE8A0F48B, 0xA53230CB, false},
};

TEST(ClassSwitchesTest, EveryClassIsMadeByItsSwitchAndAnswersItsPrimaryInterface)
{
    auto locator = MakeLocator();
    ASSERT_TRUE(locator);
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(testing::Message() << std::hex << c.class_id);
        objptr_t<orx::IObjectFactory> factory;
        const auto own_switch =
            c.serialization ? &orx::SerializationGetObjectFactory : &orx::SystemGetObjectFactory;
        ASSERT_EQ(own_switch(locator.get(), c.class_id, factory.Ref()), orx::sOk);
        ASSERT_TRUE(factory);
        objptr_t<orx::IObject> object;
        EXPECT_EQ(factory->CreateInstance(locator.get(), c.primary,
                                          reinterpret_cast<void**>(object.Ref())),
                  orx::sOk);
        EXPECT_TRUE(object);
        // The other switch of the two does not know the id.
        const auto other_switch =
            c.serialization ? &orx::SystemGetObjectFactory : &orx::SerializationGetObjectFactory;
        orx::IObjectFactory* none = factory.get();
        EXPECT_EQ(other_switch(locator.get(), c.class_id, &none), orx::eNotImplemented);
        EXPECT_EQ(none, nullptr);
    }
}

TEST(ClassSwitchesTest, ModuleLookupAsksEverySwitch)
{
    for (orx::clsid_t class_id : {0x2839FB5Eu, 0x27C14243u, 0x7BBEDF0Du, 0x88130F32u}) {
        objptr_t<orx::IObjectFactory> factory;
        EXPECT_EQ(AskModule(nullptr, class_id, factory.Ref()), orx::sOk) << std::hex << class_id;
        EXPECT_TRUE(factory);
    }
    // Not built here: the scheduler.
    for (orx::clsid_t class_id : {0xA762E747u, 0x12345678u}) {
        orx::IObjectFactory* out = reinterpret_cast<orx::IObjectFactory*>(&class_id);
        EXPECT_EQ(AskModule(nullptr, class_id, &out), orx::eNotImplemented);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ClassSwitchesTest, TimerFactoriesAreStaticAndUncounted)
{
    const std::int32_t objects_before = orx::ModuleObjectCount.load();
    orx::IObjectFactory* first = nullptr;
    orx::IObjectFactory* second = nullptr;
    ASSERT_EQ(orx::SystemGetObjectFactory(nullptr, kTimerClassId, &first), orx::sOk);
    ASSERT_EQ(orx::SystemGetObjectFactory(nullptr, kTimerClassId, &second), orx::sOk);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->AddRef(), 0u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before);
}

TEST(ClassSwitchesTest, MissedInterfaceKeepsOrClearsTheOutPointerByForm)
{
    auto locator = MakeLocator();
    ASSERT_TRUE(locator);
    struct Case {
        orx::clsid_t class_id;
        bool keeps_out;
    };
    for (const Case& c : {Case{0x7BBEDF0D, true}, Case{0x624D978F, false}}) {
        objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(orx::SerializationGetObjectFactory(locator.get(), c.class_id, factory.Ref()),
                  orx::sOk);
        void* out = &factory;
        EXPECT_EQ(factory->CreateInstance(locator.get(), 0x0DDBA11, &out), orx::eNoInterface);
        EXPECT_EQ(out, c.keeps_out ? static_cast<void*>(&factory) : nullptr);
    }
}

TEST(ClassSwitchesTest, PendingStorageSerializerRefusesEveryOperation)
{
    auto locator = MakeLocator();
    auto serializer = Service<orx::IStorageSerializer>(locator.get());
    ASSERT_TRUE(serializer);
    objptr_t<orx::IStorageSerializer2> serializer2;
    ASSERT_EQ(serializer->QueryInterface(orx::IStorageSerializer2::interface_id,
                                         reinterpret_cast<void**>(serializer2.Ref())),
              orx::sOk);
    void* object = nullptr;
    const orx::ObjectDescriptorPair pair{&object, nullptr};
    orx::SerObjectPtr holder;
    orx::ISerializationError* error = nullptr;
    const orx::result_t results[] = {
        serializer->Serialize(nullptr, &object, nullptr),
        serializer->Serialize(pair, nullptr),
        serializer->Deserialize(nullptr, &object, nullptr),
        serializer->Deserialize(holder, nullptr),
        serializer2->Serialize(pair, nullptr, 0, &error),
        serializer2->Deserialize(holder, nullptr, 0, &error),
    };
    for (orx::result_t result : results)
        EXPECT_EQ(result, orx::eNotImplemented);
    EXPECT_EQ(error, nullptr);
}

}  // namespace
