#include "oem/helpers/qd_sdk/service_maker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_files.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx_test/counted_object.h"
#include "orx_test/event_recorder.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/service_table_double.h"
#include "orx_test/stand_in_modules.h"

namespace {

using orx_test::IStandInService;
using orx_test::kStandInServiceClassId;
using qd_sdk::ServiceMaker;
using sdk_test::IsLoaded;
using sdk_test::kServicesStandIn;
using sdk_test::kTestModule;
using sdk_test::kWithoutEntry;

orx_test::EventRecorder& Recorder()
{
    static orx_test::EventRecorder recorder;
    return recorder;
}

// Expects `action` to throw CheckResultFailedException of the service maker.
template <class Action>
void ExpectMakerFailure(Action action, std::int32_t line, orx::result_t result,
                        const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "expected a failure at line " << line;
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "service_maker");
        EXPECT_EQ(e.GetLine(), line);
        EXPECT_EQ(e.GetResult(), result);
        EXPECT_EQ(qd_sdk::ToUtf8String(e.GetMessage()), message);
    }
}

class ServiceMakerTest : public ::testing::Test {
protected:
    // The module's answer to orxCanUnloadModule: 0 once nothing it made is alive.
    static int CanUnload(const ServiceMaker& maker)
    {
        Dl_info info;
        EXPECT_NE(::dladdr(reinterpret_cast<void*>(maker.entry()), &info), 0);
        void* handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        const int answer = sdk_test::CanUnload(handle);
        ::dlclose(handle);
        return answer;
    }

    orx_test::ServiceTableDouble table_;
};

TEST_F(ServiceMakerTest, NeedsTheLocatorsServiceRegistry)
{
    table_.RefuseRegistry(orx::eNotImplemented);
    try {
        ServiceMaker maker(&table_);
        ADD_FAILURE() << "expected GetInterfaceException";
    } catch (const orx::GetInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), orx::IServiceRegistry::interface_id);
        EXPECT_EQ(e.GetResult(), orx::eNotImplemented);
    }
    EXPECT_EQ(table_.refs(), 0u) << "the part built so far is released";
}

TEST_F(ServiceMakerTest, WithoutAModuleItReleasesItsThreeInterfaces)
{
    orx_test::ScriptableLocator parent;
    {
        ServiceMaker maker(&table_);
        EXPECT_EQ(table_.refs(), 3u) << "locator, parent and registry";
        EXPECT_EQ(maker.entry(), nullptr);
    }
    EXPECT_EQ(table_.refs(), 0u);
    {
        ServiceMaker maker(&table_, &parent);
        EXPECT_EQ(table_.refs(), 2u);
        EXPECT_EQ(parent.refs(), 1u);
    }
    EXPECT_EQ(table_.refs(), 0u);
    EXPECT_EQ(parent.refs(), 0u);
}

TEST_F(ServiceMakerTest, CreateAndRegisterLeavesOneRegistrationAndNoExtraReference)
{
    {
        ServiceMaker maker(&table_);
        maker.LoadModule(kServicesStandIn.c_str());
        ASSERT_NE(maker.entry(), nullptr);
        maker.CreateAndRegister<IStandInService>(maker.entry(), kStandInServiceClassId);
        EXPECT_EQ(table_.registrations(), 1u);

        void* found = nullptr;
        ASSERT_EQ(table_.GetInterface(IStandInService::interface_id, 0, &found), orx::sOk);
        auto* service = static_cast<IStandInService*>(found);
        EXPECT_EQ(service->Answer(), orx_test::kStandInServiceAnswer);
        EXPECT_EQ(service->Release(), 1u) << "only the registry holds the object";

        maker.Unregister(kStandInServiceClassId);
        EXPECT_EQ(table_.registrations(), 0u);
        EXPECT_EQ(CanUnload(maker), 0) << "the object is gone with its registration";
    }
    EXPECT_FALSE(IsLoaded(kServicesStandIn)) << "the maker closes its module";
    EXPECT_EQ(table_.refs(), 0u);
}

TEST_F(ServiceMakerTest, PlainObjectsAreRegisteredForTheCallersIds)
{
    ServiceMaker maker(&table_);
    maker.LoadModule(kServicesStandIn.c_str());
    const orx::iid_t ids[] = {IStandInService::interface_id, orx::IObject::interface_id};
    maker.CreateAndRegister(maker.entry(), std::begin(ids), std::end(ids), kStandInServiceClassId);
    EXPECT_EQ(table_.registrations(), 2u);
    {
        orx::objptr_t<orx::IObject> first;
        orx::objptr_t<orx::IObject> second;
        EXPECT_EQ(table_.GetInterface(ids[0], 0, reinterpret_cast<void**>(first.Ref())), orx::sOk);
        EXPECT_EQ(table_.GetInterface(ids[1], 0, reinterpret_cast<void**>(second.Ref())), orx::sOk);
        EXPECT_NE(first.get(), nullptr);
        EXPECT_EQ(first.get(), second.get());
    }
    // The registrations go before the maker closes the module that holds their code.
    maker.Unregister(kStandInServiceClassId);
}

TEST_F(ServiceMakerTest, CreateHandsOutTheInterfaceAskedFor)
{
    ServiceMaker maker(&table_);
    maker.LoadModule(kServicesStandIn.c_str());
    {
        orx::objptr_t<IStandInService> service;
        maker.Create(maker.entry(), kStandInServiceClassId, service.Ref());
        ASSERT_TRUE(service);
        EXPECT_EQ(service->Answer(), orx_test::kStandInServiceAnswer);
        orx::objptr_t<orx::IObject> object;
        maker.Create(maker.entry(), kStandInServiceClassId, object.Ref());
        ASSERT_TRUE(object);
        EXPECT_EQ(table_.registrations(), 0u) << "Create registers nothing";
    }
    EXPECT_EQ(CanUnload(maker), 0);
}

TEST_F(ServiceMakerTest, ObjectsAreMadeWithTheParentAsTheirLocator)
{
    Recorder().clear();
    orx_test::ScriptableLocator parent;
    parent.Provide(orx_test::IEventRecorder::interface_id, &Recorder());
    {
        ServiceMaker maker(&table_);
        maker.LoadModule(kServicesStandIn.c_str(), &parent);
        orx::objptr_t<orx::IServiceLocator> made;
        maker.Create(maker.entry(), orx_test::kRootLocatorClassId, made.Ref());
        EXPECT_GT(Recorder().refs(), 0u) << "the object reached the parent's services";
    }
    EXPECT_EQ(Recorder().events(), (std::vector<std::string>{orx_test::kLocatorDestroyedEvent,
                                                             orx_test::kModuleUnloadedEvent}));
    EXPECT_EQ(parent.refs(), 0u);
}

TEST_F(ServiceMakerTest, AClassTheModuleDoesNotServeFailsCreate)
{
    ServiceMaker maker(&table_);
    maker.LoadModule(kTestModule.c_str());
    orx::objptr_t<IStandInService> service;
    ExpectMakerFailure([&] { maker.Create(maker.entry(), kStandInServiceClassId, service.Ref()); },
                       180, orx::eNotImplemented,
                       "ServiceMaker::Create: CreateInstanceDirect failed, clsid = f8a6f064");
    ExpectMakerFailure(
        [&] { maker.CreateAndRegister<IStandInService>(maker.entry(), kStandInServiceClassId); },
        180, orx::eNotImplemented,
        "ServiceMaker::Create: CreateInstanceDirect failed, clsid = f8a6f064");
    EXPECT_EQ(table_.registrations(), 0u);
}

TEST_F(ServiceMakerTest, AnInterfaceTheObjectLacksFailsCreate)
{
    ServiceMaker maker(&table_);
    maker.LoadModule(kServicesStandIn.c_str());
    orx::objptr_t<orx_test::IEventRecorder> wrong;
    ExpectMakerFailure([&] { maker.Create(maker.entry(), kStandInServiceClassId, wrong.Ref()); },
                       180, orx::eNoInterface,
                       "ServiceMaker::Create: CreateInstanceDirect failed, clsid = f8a6f064");
    EXPECT_FALSE(wrong);
    EXPECT_EQ(CanUnload(maker), 0) << "the factory and the object are released";
}

TEST_F(ServiceMakerTest, CreateWithoutAnEntryFails)
{
    ServiceMaker maker(&table_);
    orx::objptr_t<orx::IObject> object;
    ExpectMakerFailure([&] { maker.Create(maker.entry(), 0x27C14243, object.Ref()); }, 180,
                       orx::eInvalidArg,
                       "ServiceMaker::Create: CreateInstanceDirect failed, clsid = 27c14243");
}

TEST_F(ServiceMakerTest, AFailedRegistrationReleasesTheCreatedObject)
{
    ServiceMaker maker(&table_);
    maker.LoadModule(kServicesStandIn.c_str());
    table_.RefuseRegistrations(orx::eAlreadyDone);
    ExpectMakerFailure(
        [&] { maker.CreateAndRegister<IStandInService>(maker.entry(), kStandInServiceClassId); },
        124, orx::eAlreadyDone,
        "ServiceMaker::Register: RegisterService failed, clsid = f8a6f064");
    EXPECT_EQ(table_.registrations(), 0u);
    EXPECT_EQ(CanUnload(maker), 0);
}

TEST_F(ServiceMakerTest, RegisterAndUnregisterObjectsOfItsOwn)
{
    ServiceMaker maker(&table_);
    orx_test::CountedObject object;
    const orx::iid_t id = 0x0EECD30A;
    maker.Register(&id, &id + 1, 0x12AB34CD, &object);
    EXPECT_EQ(object.refs(), 1u);
    ExpectMakerFailure([&] { maker.Register(&id, &id + 1, 0x12AB34CD, &object); }, 124,
                       orx::eAlreadyDone,
                       "ServiceMaker::Register: RegisterService failed, clsid = 12ab34cd");

    table_.RefuseUnregistrations(orx::eInvalidState);
    ExpectMakerFailure([&] { maker.Unregister(0x12AB34CD); }, 150, orx::eInvalidState, "");
    table_.RefuseUnregistrations(orx::sOk);
    maker.Unregister(0x12AB34CD);
    EXPECT_EQ(object.refs(), 0u);
}

TEST_F(ServiceMakerTest, AModuleThatDoesNotLoadNamesItsFile)
{
    const std::string missing = "/nonexistent/dir/nothing";
    ServiceMaker maker(&table_);
    ExpectMakerFailure([&] { maker.LoadModule(missing.c_str()); }, 95, orx::ePlatformError,
                       "Can not load /nonexistent/dir/libnothing.so module (you may need to add "
                       "its directory to LD_LIBRARY_PATH)");
    EXPECT_EQ(maker.entry(), nullptr);
}

TEST_F(ServiceMakerTest, AModuleWithoutTheExportIsRefused)
{
    {
        ServiceMaker maker(&table_);
        ExpectMakerFailure([&] { maker.LoadModule(kWithoutEntry.c_str()); }, 104,
                           orx::ePlatformError, "");
        EXPECT_EQ(maker.entry(), nullptr);
        EXPECT_TRUE(IsLoaded(kWithoutEntry)) << "the maker keeps the module until it goes";
    }
    EXPECT_FALSE(IsLoaded(kWithoutEntry));
}

TEST_F(ServiceMakerTest, AMalformedNameFailsBeforeAnyFileIsOpened)
{
    ServiceMaker maker(&table_);
    try {
        maker.LoadModule("mod\xF8");
        ADD_FAILURE() << "expected a conversion failure";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "to_string");
        EXPECT_EQ(e.GetResult(), orx::eInvalidArg);
    }
}

TEST_F(ServiceMakerTest, LoadingAnotherModuleClosesTheFirst)
{
    ServiceMaker maker(&table_);
    maker.LoadModule(kServicesStandIn.c_str());
    maker.LoadModule(kTestModule.c_str());
    EXPECT_FALSE(IsLoaded(kServicesStandIn));
    EXPECT_TRUE(IsLoaded(kTestModule));
    // Even when the next load fails.
    EXPECT_THROW(maker.LoadModule("/nonexistent/nothing"), orx::CheckResultFailedException);
    EXPECT_FALSE(IsLoaded(kTestModule));
}

TEST(ServiceMakerFileName, FollowsTheModuleFileRule)
{
    EXPECT_EQ(std::u16string(ServiceMaker::GetModuleFileName(orx::string_t(u"crateio")).view()),
              u"libcrateio.so");
    EXPECT_EQ(std::u16string(ServiceMaker::GetModuleFileName(orx::string_t(u"dir/")).view()),
              u"dir/lib.so");
}

}  // namespace
