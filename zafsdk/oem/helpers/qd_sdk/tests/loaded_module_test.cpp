#include "oem/helpers/qd_sdk/loaded_module.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_files.h"
#include "orx/objptr.h"
#include "orx_test/counted_object.h"
#include "orx_test/factory_double.h"
#include "orx_test/module_script.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/stand_in_modules.h"

namespace {

using qd_sdk::LoadedModule;

constexpr orx::clsid_t kScriptedClass = 0x3D3C6B28;

// A module opened by its file name for the length of a test.
class OpenedModule {
public:
    // RTLD_NOW resolves the symbols while opening, so a missing one fails here and not in the
    // middle of a test. A failed open leaves a null handle, which the tests check for.
    explicit OpenedModule(const std::string& module_name)
        : handle_(::dlopen(sdk_test::ModuleFile(module_name).c_str(), RTLD_NOW))
    {
    }
    // A copy would close the same handle a second time.
    OpenedModule(const OpenedModule&) = delete;
    OpenedModule& operator=(const OpenedModule&) = delete;
    ~OpenedModule()
    {
        if (handle_)
            ::dlclose(handle_);
    }

    // The record only borrows the handle, so it must not be used after this object is gone.
    LoadedModule record() const { return LoadedModule{handle_}; }
    int CanUnload() const { return sdk_test::CanUnload(handle_); }

private:
    void* handle_;
};

class LoadedModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module_.record().handle, nullptr) << ::dlerror();
        locator_.Provide(orx_test::IModuleScript::interface_id, &script_);
    }

    // The untouched state of a caller's output.
    void* const sentinel_ = reinterpret_cast<void*>(0x5E7);

    // Declared before the script and the locator, so the module is closed after both of them are
    // destroyed.
    OpenedModule module_{sdk_test::kServicesStandIn};
    orx_test::ModuleScript script_;
    orx_test::ScriptableLocator locator_;
};

TEST_F(LoadedModuleTest, MakesAnObjectOfAModuleClass)
{
    void* out = nullptr;
    ASSERT_EQ(LoadedModule::CreateInstance(module_.record(), &locator_,
                                           orx_test::IStandInService::interface_id,
                                           orx_test::kStandInServiceClassId, &out),
              orx::sOk);
    // Ref gives access to the raw pointer, so the reference that came with `out` is taken over
    // without adding another. An extra one would keep the module from reporting that it can unload
    // below.
    orx::objptr_t<orx_test::IStandInService> service;
    *service.Ref() = static_cast<orx_test::IStandInService*>(out);
    EXPECT_EQ(service->Answer(), orx_test::kStandInServiceAnswer);
    EXPECT_EQ(module_.CanUnload(), orx::sFalse) << "the object is alive";
    service = nullptr;
    EXPECT_EQ(module_.CanUnload(), orx::sOk) << "the factory went with the call";
    EXPECT_EQ(locator_.refs(), 0u);
}

// The export and the factory both get the caller's locator, the factory the interface id asked
// for, and the factory is let go exactly once whatever it answers.
TEST_F(LoadedModuleTest, TheFactoryGetsTheLocatorAndTheInterfaceAndIsReleasedOnce)
{
    orx_test::CountedObject object;
    std::vector<orx::iid_t> asked_ids;
    // Plays the factory's creation method: it records each id as it arrives and serves only
    // IObject, leaving the output alone otherwise.
    orx_test::FactoryDouble factory([&](orx::IServiceLocator* locator, orx::iid_t iid, void** out) {
        EXPECT_EQ(locator, &locator_);
        asked_ids.push_back(iid);
        if (iid == orx::IObject::interface_id)
            return object.QueryInterface(iid, out);
        return orx::eNoInterface;
    });
    script_.Answer(kScriptedClass, orx::sOk, &factory);

    // The ids of the trace objects: each request stands on its own.
    const orx::iid_t ids[] = {0x029286C5, 0x140002B4, 0x9AEB6639, 0xFFE4F9EC, 0x46295B21,
                              orx::IObject::interface_id};
    for (const orx::iid_t iid : ids) {
        void* out = sentinel_;
        const orx::result_t result =
            LoadedModule::CreateInstance(module_.record(), &locator_, iid, kScriptedClass, &out);
        if (iid == orx::IObject::interface_id) {
            EXPECT_EQ(result, orx::sOk);
            EXPECT_EQ(out, &object);
        } else {
            EXPECT_EQ(result, orx::eNoInterface) << std::hex << iid;
            EXPECT_EQ(out, sentinel_) << "only the factory writes the output";
        }
    }
    EXPECT_EQ(asked_ids, std::vector<orx::iid_t>(std::begin(ids), std::end(ids)));
    // Six ids give six calls, and each handover adds one reference that is released again, so the
    // factory ends at zero.
    EXPECT_EQ(factory.calls(), 6);
    EXPECT_EQ(factory.releases(), 6);
    EXPECT_EQ(factory.add_refs(), 6);
    EXPECT_EQ(factory.refs(), 0u);
    // The reference left is the one handed out by the successful request; the test owns it and
    // gives it back.
    EXPECT_EQ(object.refs(), 1u);
    object.Release();
}

TEST_F(LoadedModuleTest, TheExportsRefusalIsTheResult)
{
    orx_test::FactoryDouble factory(orx::sOk);
    // `export_result` is what the script makes the export answer, and `result` is what the caller
    // must see. They differ when the export reports success but hands over no factory: sOk turns
    // into eNoInterface. A row that is not scripted leaves the answer to the module itself.
    struct Case {
        const char* name;
        orx::clsid_t class_id;
        bool scripted;
        orx::result_t export_result;
        orx::IObjectFactory* handed;
        orx::result_t result;
    };
    // Each row has its own class id, so the answer scripted for one cannot serve another.
    const Case cases[] = {
        {"a class the module does not serve", 0x12345678, false, 0, nullptr,
         orx::eNotImplemented},
        {"a failing code", 0x0000AB12, true, orx::eAccessDenied, nullptr, orx::eAccessDenied},
        {"a failing code with a factory", 0x0000AB13, true, orx::eUnexpected, &factory,
         orx::eUnexpected},
        {"success without a factory", 0x0000AB14, true, orx::sOk, nullptr, orx::eNoInterface},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.scripted)
            script_.Answer(c.class_id, c.export_result, c.handed);
        void* out = sentinel_;
        EXPECT_EQ(LoadedModule::CreateInstance(module_.record(), &locator_, 0, c.class_id, &out),
                  c.result);
        EXPECT_EQ(out, sentinel_);
    }
    EXPECT_EQ(factory.calls(), 0) << "no factory call after a refusal";
    EXPECT_EQ(factory.refs(), 0u) << "a factory set with a failing code is still released";
}

TEST(LoadedModuleWithoutExport, NothingIsCalled)
{
    const OpenedModule without_entry(sdk_test::kWithoutEntry);
    ASSERT_NE(without_entry.record().handle, nullptr);
    orx_test::ScriptableLocator locator;
    // One module is open but lacks the export, the other record is empty. With glibc a null handle
    // means RTLD_DEFAULT, so a symbol lookup with it would search the whole process and not fail
    // by itself.
    for (const LoadedModule& module : {without_entry.record(), LoadedModule{}}) {
        void* out = reinterpret_cast<void*>(0x5E7);
        EXPECT_EQ(LoadedModule::CreateInstance(module, &locator, 0, 0x27C14243, &out),
                  orx::ePlatformError);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x5E7));
    }
    // The locator was not asked for anything, so no module code ran with it.
    EXPECT_TRUE(locator.requests().empty());
}

}  // namespace
