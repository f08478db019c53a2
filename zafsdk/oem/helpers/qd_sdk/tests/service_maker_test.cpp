/*
 * Exercises ServiceMaker, which loads a module, makes objects through the module's entry and
 * registers them with a locator's service registry. The doubles count references and the helpers
 * ask the loader whether a module is open, so a leaked object or handle shows up as a wrong
 * number. One fixture's table acts as locator, registry and default parent at once; the derived
 * fixture adds a module script and a factory registry to it before building the maker. Objects
 * have to be released before the maker closes the module that holds their code, hence the inner
 * scopes.
 */
#include "oem/helpers/qd_sdk/service_maker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module_files.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/ifactory_registry.h"
#include "orx_test/counted_object.h"
#include "orx_test/event_recorder.h"
#include "orx_test/factory_double.h"
#include "orx_test/factory_registry_double.h"
#include "orx_test/module_script.h"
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

// Kept until the process ends, so it is still there when a module reports its own unloading.
orx_test::EventRecorder& MakerRecorder()
{
    static orx_test::EventRecorder recorder;
    return recorder;
}

// Expects `action` to throw CheckResultFailedException of the service maker.
template <class Action>
void ExpectMakerFailure(Action action, std::int32_t line, orx::result_t result,
                        const std::string& message)
{
    // Only CheckResultFailedException is caught; another type leaves the helper and fails the test
    // in the framework. `line` is the number stored in the exception: 180 for Create, 124 for
    // Register, 95 and 104 for LoadModule. If such a number changes, the expectation fails even
    // when code and text stay the same.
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
        // RTLD_NOLOAD yields a handle only for a module that is already open, but still raises the
        // loader's count. Without the matching dlclose the module would stay loaded after the
        // maker is destroyed and the IsLoaded checks would fail.
        void* handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        const int answer = sdk_test::CanUnload(handle);
        ::dlclose(handle);
        return answer;
    }

    orx_test::ServiceTableDouble table_;
};

TEST_F(ServiceMakerTest, NeedsTheLocatorsServiceRegistry)
{
    // Set before construction, because the constructor itself asks for the registry. When it
    // throws, no ServiceMaker destructor runs, so the count of 0 below depends on the parts
    // already built releasing themselves.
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
        // With no parent argument the locator also takes the parent's place, so table_ is counted
        // three times.
        ServiceMaker maker(&table_);
        EXPECT_EQ(table_.refs(), 3u) << "locator, parent and registry";
        EXPECT_EQ(maker.entry(), nullptr);
    }
    EXPECT_EQ(table_.refs(), 0u);
    {
        // A separate parent takes over one of the three references: 2 stay with the table for
        // locator and registry.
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

        // A raw pointer, so that the value returned by Release can be checked: GetInterface brings
        // the count to 2, one for the registry and one for this pointer, and Release leaves 1.
        void* found = nullptr;
        ASSERT_EQ(table_.GetInterface(IStandInService::interface_id, 0, &found), orx::sOk);
        auto* service = static_cast<IStandInService*>(found);
        EXPECT_EQ(service->Answer(), orx_test::kStandInServiceAnswer);
        EXPECT_EQ(service->Release(), 1u) << "only the registry holds the object";

        // Removal goes by class id, not by interface id, and has to happen while the module with
        // the object's code is still open.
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
    // Registrations are counted per interface id, so two ids under one class id give 2.
    EXPECT_EQ(table_.registrations(), 2u);
    {
        orx::objptr_t<orx::IObject> first;
        orx::objptr_t<orx::IObject> second;
        EXPECT_EQ(table_.GetInterface(ids[0], 0, reinterpret_cast<void**>(first.Ref())), orx::sOk);
        EXPECT_EQ(table_.GetInterface(ids[1], 0, reinterpret_cast<void**>(second.Ref())), orx::sOk);
        EXPECT_NE(first.get(), nullptr);
        // Lookups under different ids lead to the same object: one instance is registered twice,
        // not one per id.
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
    MakerRecorder().clear();
    orx_test::ScriptableLocator parent;
    // The parent is given the recorder and table_ is not, so a reference on it shows that the new
    // object got the parent as its locator.
    parent.Provide(orx_test::IEventRecorder::interface_id, &MakerRecorder());
    {
        ServiceMaker maker(&table_);
        maker.LoadModule(kServicesStandIn.c_str(), &parent);
        // Declared after maker and thus destroyed before it: the object goes first, then the maker
        // closes the module.
        orx::objptr_t<orx::IServiceLocator> made;
        maker.Create(maker.entry(), orx_test::kRootLocatorClassId, made.Ref());
        EXPECT_GT(MakerRecorder().refs(), 0u) << "the object reached the parent's services";
    }
    // The order matters as much as the content: unloading first would leave the object's
    // destructor without its code.
    EXPECT_EQ(MakerRecorder().events(), (std::vector<std::string>{orx_test::kLocatorDestroyedEvent,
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
    // Same number and text as for plain Create, because the registering form creates the object
    // that way first and stops there.
    ExpectMakerFailure(
        [&] { maker.CreateAndRegister<IStandInService>(maker.entry(), kStandInServiceClassId); },
        180, orx::eNotImplemented,
        "ServiceMaker::Create: CreateInstanceDirect failed, clsid = f8a6f064");
    EXPECT_EQ(table_.registrations(), 0u);
}

// The object is made as IObject and then asked for the interface, which it does not answer.
TEST_F(ServiceMakerTest, AnInterfaceTheObjectLacksFailsCreate)
{
    ServiceMaker maker(&table_);
    maker.LoadModule(kServicesStandIn.c_str());
    orx::objptr_t<orx_test::IEventRecorder> wrong;
    // Caught by hand, because a failed query is reported with an exception that carries the
    // interface id asked for.
    try {
        maker.Create(maker.entry(), kStandInServiceClassId, wrong.Ref());
        ADD_FAILURE() << "expected BadQueryInterfaceException";
    } catch (const orx::BadQueryInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), orx_test::IEventRecorder::interface_id);
    }
    EXPECT_FALSE(wrong);
    EXPECT_THROW(maker.CreateAndRegister<orx_test::IEventRecorder>(maker.entry(),
                                                                  kStandInServiceClassId),
                 orx::BadQueryInterfaceException);
    EXPECT_EQ(table_.registrations(), 0u);
    EXPECT_EQ(CanUnload(maker), 0) << "the factory and the object are released";
}

TEST_F(ServiceMakerTest, CreateWithoutAnEntryFails)
{
    ServiceMaker maker(&table_);
    orx::objptr_t<orx::IObject> object;
    // No module was loaded, so entry() is null here. The failure looks like that of a module
    // refusing the class, except that the code is eInvalidArg and not eNotImplemented.
    ExpectMakerFailure([&] { maker.Create(maker.entry(), 0x27C14243, object.Ref()); }, 180,
                       orx::eInvalidArg,
                       "ServiceMaker::Create: CreateInstanceDirect failed, clsid = 27c14243");
}

TEST_F(ServiceMakerTest, AFailedRegistrationReleasesTheCreatedObject)
{
    ServiceMaker maker(&table_);
    maker.LoadModule(kServicesStandIn.c_str());
    // The refusal hits the second step only: the object already exists when the registry turns it
    // down. CanUnload gives 0 afterwards only if the maker has dropped that object.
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
    // The class id is taken now, so a second registration is refused. The refused attempt must
    // keep no reference, or the count at the end would not come back to 0.
    ExpectMakerFailure([&] { maker.Register(&id, &id + 1, 0x12AB34CD, &object); }, 124,
                       orx::eAlreadyDone,
                       "ServiceMaker::Register: RegisterService failed, clsid = 12ab34cd");

    // A refused removal throws with an empty message and keeps the registration; passing sOk lifts
    // the refusal and the same call then succeeds.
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
        // A null entry() does not mean that no module is open: the file was opened, only the
        // lookup of its entry failed, hence 104 and not 95.
        EXPECT_EQ(maker.entry(), nullptr);
        EXPECT_TRUE(IsLoaded(kWithoutEntry)) << "the maker keeps the module until it goes";
    }
    EXPECT_FALSE(IsLoaded(kWithoutEntry));
}

TEST_F(ServiceMakerTest, AMalformedNameFailsBeforeAnyFileIsOpened)
{
    ServiceMaker maker(&table_);
    try {
        // The byte 0xF8 occurs in no valid UTF-8 text. The failure comes from "to_string", not
        // "service_maker", so ExpectMakerFailure does not fit here.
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
    // The maker holds one module at a time, so objects made from the first must be gone before the
    // next load.
    maker.LoadModule(kTestModule.c_str());
    EXPECT_FALSE(IsLoaded(kServicesStandIn));
    EXPECT_TRUE(IsLoaded(kTestModule));
    // Even when the next load fails.
    EXPECT_THROW(maker.LoadModule("/nonexistent/nothing"), orx::CheckResultFailedException);
    // The previous module is not kept as a fallback: after a failed load neither is open.
    EXPECT_FALSE(IsLoaded(kTestModule));
}

TEST(ServiceMakerFileName, FollowsTheModuleFileRule)
{
    // `lib` goes after the last slash and `.so` at the end. In "/x" that slash is the first
    // character; in "dir/" it is the last, so the empty name behind it becomes lib.so.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"crateio", u"libcrateio.so"},
        {u"/opt/mods/netloom", u"/opt/mods/libnetloom.so"},
        {u"/x", u"/libx.so"},
        {u"dir/", u"dir/lib.so"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(std::u16string(ServiceMaker::GetModuleFileName(orx::string_t(name)).view()),
                  file);
}

TEST_F(ServiceMakerTest, TheConstructorWithAModuleLoadsIt)
{
    {
        ServiceMaker maker(kServicesStandIn.c_str(), &table_);
        EXPECT_NE(maker.entry(), nullptr);
        EXPECT_TRUE(IsLoaded(kServicesStandIn));
    }
    EXPECT_FALSE(IsLoaded(kServicesStandIn));
    EXPECT_EQ(table_.refs(), 0u);
}

// A bare name is sought on the loader's search path; the message names the file, and the
// loader's own error text is not part of it.
TEST_F(ServiceMakerTest, AFailedLoadInTheConstructorReleasesWhatItTook)
{
    orx_test::ScriptableLocator parent;
    // An object whose constructor throws gets no destructor call, so the zero counts show that the
    // references taken by then were given back on the way out.
    ExpectMakerFailure([&] { ServiceMaker maker("nosuch", &table_, &parent); }, 95,
                       orx::ePlatformError,
                       "Can not load libnosuch.so module (you may need to add its directory to "
                       "LD_LIBRARY_PATH)");
    EXPECT_EQ(table_.refs(), 0u);
    EXPECT_EQ(parent.refs(), 0u);
}

TEST_F(ServiceMakerTest, SetParentReplacesTheLocatorOfNewObjects)
{
    orx_test::ScriptableLocator parent;
    ServiceMaker maker(&table_);
    maker.SetParent(&parent);
    EXPECT_EQ(parent.refs(), 1u);
    EXPECT_EQ(table_.refs(), 2u) << "locator and registry";
    // Null does not leave the maker without a parent: the locator steps in again, as after
    // construction, and its count goes from 2 back to 3.
    maker.SetParent(nullptr);
    EXPECT_EQ(parent.refs(), 0u);
    EXPECT_EQ(table_.refs(), 3u);
}

// Failure messages print it without leading zeros, as ab12.
constexpr orx::clsid_t kMakerScriptedClass = 0x0000AB12;
constexpr orx::clsid_t kScriptServiceId = 0x7E57F5C1;

// The module's class factories, registered with the maker's own locator; its parent is a
// locator without the script, so a factory asked through the parent would not be found.
class ServiceMakerFactoryTest : public ServiceMakerTest {
protected:
    void SetUp() override
    {
        const orx::iid_t script_id = orx_test::IModuleScript::interface_id;
        ASSERT_EQ(table_.RegisterService(kScriptServiceId, &script_id, &script_id + 1,
                                         &script_),
                  orx::sOk);
        // The interface id doubles as the class id, so a test can withdraw the registry by that id
        // to play a missing one.
        const orx::iid_t registry_id = orx::IFactoryRegistry::interface_id;
        ASSERT_EQ(table_.RegisterService(registry_id, &registry_id, &registry_id + 1, &registry_),
                  orx::sOk);
        maker_.emplace(kServicesStandIn.c_str(), &table_, &parent_);
    }
    void TearDown() override
    {
        // The maker goes first, while the services are still registered. The two removals then
        // make the table drop script_ and registry_, which are destroyed before the base fixture's
        // table_. Their results are ignored, since a test may already have withdrawn the registry.
        maker_.reset();
        table_.UnregisterService(kScriptServiceId);
        table_.UnregisterService(orx::IFactoryRegistry::interface_id);
    }

    orx_test::FactoryDouble factory_{orx::sOk};
    orx_test::ModuleScript script_;
    orx_test::FactoryRegistryDouble registry_;
    orx_test::ScriptableLocator parent_;
    std::optional<ServiceMaker> maker_;
};

TEST_F(ServiceMakerFactoryTest, RegisterFactoryLeavesTheRegistryTheOnlyReference)
{
    script_.Answer(kMakerScriptedClass, orx::sOk, &factory_);
    maker_->RegisterFactory(maker_->entry(), kMakerScriptedClass);
    ASSERT_EQ(registry_.factories().count(kMakerScriptedClass), 1u);
    EXPECT_EQ(registry_.factories().at(kMakerScriptedClass), &factory_);
    // The 1 is the registry's reference; the one the maker got from the entry has been released.
    EXPECT_EQ(factory_.refs(), 1u);
    EXPECT_EQ(registry_.refs(), 1u) << "only the service table holds the registry";

    maker_->UnregisterFactory(maker_->entry(), kMakerScriptedClass);
    EXPECT_TRUE(registry_.factories().empty());
    EXPECT_EQ(factory_.refs(), 0u);
    EXPECT_EQ(parent_.requests().size(), 0u) << "factories are asked with the locator itself";
}

TEST_F(ServiceMakerFactoryTest, RegisterFactoryFailures)
{
    orx_test::FactoryDouble refused_factory{orx::sOk};
    // The script pairs a failure code with a factory; that factory's count at the end shows that
    // no reference to it is kept.
    script_.Answer(0xAB21, orx::eAccessDenied, &refused_factory);
    ExpectMakerFailure([&] { maker_->RegisterFactory(maker_->entry(), 0xAB21); }, 61,
                       orx::eAccessDenied,
                       "ServiceMaker::RegisterFactory Can't get object factory, clsid = ab21");
    ExpectMakerFailure([&] { maker_->RegisterFactory(maker_->entry(), 0xAB22); }, 61,
                       orx::eNotImplemented,
                       "ServiceMaker::RegisterFactory Can't get object factory, clsid = ab22");

    script_.Answer(kMakerScriptedClass, orx::sOk, &factory_);
    registry_.Refuse(orx::eAlreadyDone);
    ExpectMakerFailure([&] { maker_->RegisterFactory(maker_->entry(), kMakerScriptedClass); }, 68,
                       orx::eAlreadyDone,
                       "ServiceMaker::RegisterFactory Register failed, clsid = ab12");

    // Last stage: the script still answers for the class, but the registry cannot be found, which
    // gives a different exception type. The table's reference goes as well, so registry_ must
    // count 0 at the end.
    table_.UnregisterService(orx::IFactoryRegistry::interface_id);
    try {
        maker_->RegisterFactory(maker_->entry(), kMakerScriptedClass);
        ADD_FAILURE() << "expected GetInterfaceException";
    } catch (const orx::GetInterfaceException& e) {
        EXPECT_EQ(e.GetIid(), orx::IFactoryRegistry::interface_id);
        EXPECT_EQ(e.GetResult(), orx::eNoInterface);
    }
    EXPECT_TRUE(registry_.factories().empty());
    EXPECT_EQ(factory_.refs(), 0u);
    EXPECT_EQ(refused_factory.refs(), 0u);
    EXPECT_EQ(registry_.refs(), 0u);
}

TEST_F(ServiceMakerFactoryTest, UnregisterFactoryOnlyForAnExactSuccessAndNeverFails)
{
    struct Case {
        const char* name;
        orx::clsid_t class_id;
        bool scripted;
        orx::result_t answer;
        bool unregistered;
    };
    // Not failing is not enough: sFalse is a positive answer and still leads to no removal.
    const Case cases[] = {
        {"the entry answers 0", 0xAB31, true, orx::sOk, true},
        {"a positive answer", 0xAB32, true, orx::sFalse, false},
        {"the entry fails", 0xAB33, true, orx::eUnexpected, false},
        {"a class the module does not serve", 0xAB34, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.scripted)
            script_.Answer(c.class_id, c.answer, &factory_);
        maker_->UnregisterFactory(maker_->entry(), c.class_id);
        // The log grows over the cases, so only its last entry is compared and each case needs its
        // own class id. After the first case it ends in 0xAB31, which does not match 0xAB32 of the
        // second.
        const bool asked = !registry_.unregistered().empty() &&
                           registry_.unregistered().back() == c.class_id;
        EXPECT_EQ(asked, c.unregistered);
        EXPECT_EQ(factory_.refs(), 0u);
    }
    // The registry's refusal (nothing registered) and a missing registry are not reported.
    table_.UnregisterService(orx::IFactoryRegistry::interface_id);
    // 0xAB31 is still scripted with sOk, so the missing registry is what this call runs into.
    EXPECT_NO_THROW(maker_->UnregisterFactory(maker_->entry(), 0xAB31));
    EXPECT_NO_THROW(maker_->UnregisterFactory(nullptr, 0xAB31));
    EXPECT_EQ(registry_.refs(), 0u);
}

// Create asks the factory for IObject, never for another interface; the typed forms then ask
// the object for theirs.
TEST_F(ServiceMakerFactoryTest, CreateAsksTheFactoryForTheBaseInterfaceOnly)
{
    // The object made: it answers IObject and IObjectFactory.
    orx_test::FactoryDouble object{orx::sOk};
    std::vector<orx::iid_t> asked;
    orx_test::ScriptableLocator parent_with_script;
    // Plays the module's factory: QueryInterface on `object` adds the reference that the caller of
    // Create receives.
    orx_test::FactoryDouble factory([&](orx::IServiceLocator* locator, orx::iid_t iid, void** out) {
        EXPECT_EQ(locator, &parent_with_script) << "objects are made with the parent";
        asked.push_back(iid);
        return object.QueryInterface(iid, out);
    });
    // Create asks the entry with the parent, unlike RegisterFactory, which uses the locator. The
    // script therefore has to be reachable through the parent, and parent_ does not offer it.
    parent_with_script.Provide(orx_test::IModuleScript::interface_id, &script_);
    maker_->SetParent(&parent_with_script);
    script_.Answer(kMakerScriptedClass, orx::sOk, &factory);
    {
        orx::objptr_t<orx::IObject> made;
        maker_->Create(maker_->entry(), kMakerScriptedClass, made.Ref());
        EXPECT_EQ(made.get(), static_cast<orx::IObject*>(&object));
        orx::objptr_t<orx::IObjectFactory> typed;
        maker_->Create(maker_->entry(), kMakerScriptedClass, typed.Ref());
        EXPECT_EQ(typed.get(), &object);
    }
    maker_->CreateAndRegister<orx::IObjectFactory>(maker_->entry(), kMakerScriptedClass);
    {
        orx::objptr_t<orx::IObjectFactory> registered;
        EXPECT_EQ(table_.GetInterface(orx::IObjectFactory::interface_id, 0,
                                      reinterpret_cast<void**>(registered.Ref())),
                  orx::sOk);
        EXPECT_EQ(registered.get(), &object);
    }
    // Drops the registry's reference while `object` still exists; it is a local, and table_
    // outlives it.
    maker_->Unregister(kMakerScriptedClass);
    EXPECT_EQ(asked, (std::vector<orx::iid_t>{orx::IObject::interface_id, orx::IObject::interface_id,
                                               orx::IObject::interface_id}));
    EXPECT_EQ(factory.refs(), 0u);
    EXPECT_EQ(object.refs(), 0u);
    // The maker lives on until TearDown, but parent_with_script ends with this body. Without the
    // switch back the maker would hold a pointer to a destroyed locator.
    maker_->SetParent(&parent_);
}

}  // namespace
