/*
 * Checks how a list of class switches is asked for a factory, and how a module opened with dlopen
 * hands out factories and says whether it may be unloaded. The first fixture passes local
 * functions that log their number in a shared vector, so a test can compare the order of asking as
 * well as the answer. The second looks up the two exports by name and works through those pointers
 * and the interfaces they return. What a test takes from the module it releases again, because the
 * unload answer is compared with 0 at the end.
 */
#include "orx/module_entry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/test_module_ids.h"
#include "test_paths.h"

namespace {

using orx::clsid_t;
using orx::IObjectFactory;
using orx::IServiceLocator;
using orx::result_t;

// Switches that record the order in which they were asked and answer a chosen code.
std::vector<int> asked;
result_t answer_of_second = orx::eNotImplemented;
// Only a recognisable non-null value, made from the address of the log. It is compared and must
// not be called through, as no factory lives there.
IObjectFactory* const kSentinel = reinterpret_cast<IObjectFactory*>(&asked);

result_t FirstSwitch(IServiceLocator*, clsid_t, IObjectFactory** out)
{
    asked.push_back(1);
    *out = nullptr;
    return orx::eNotImplemented;
}

result_t SecondSwitch(IServiceLocator*, clsid_t, IObjectFactory** out)
{
    asked.push_back(2);
    // A failure code other than eNotImplemented leaves *out as the caller set it, which is why the
    // test looks at the pointer only for success codes.
    if (answer_of_second == orx::eNotImplemented)
        *out = nullptr;
    else if (orx::Succeeded(answer_of_second))
        *out = kSentinel;
    return answer_of_second;
}

result_t ThirdSwitch(IServiceLocator*, clsid_t, IObjectFactory** out)
{
    asked.push_back(3);
    *out = nullptr;
    return orx::eNotImplemented;
}

// An int is not derived from std::exception, so a handler for that type alone would let it
// through.
result_t ThrowingSwitch(IServiceLocator*, clsid_t, IObjectFactory**) { throw 1; }

class ClassSwitchOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both are globals that outlive a test, so entries or an answer left by one test would
        // change the next.
        asked.clear();
        answer_of_second = orx::eNotImplemented;
    }

    // The switches ignore the locator and the class id, so a null locator and the id 7 are enough.
    result_t Ask(IObjectFactory** out)
    {
        return orx::AskClassSwitches({FirstSwitch, SecondSwitch, ThirdSwitch}, nullptr, 7, out);
    }
};

TEST_F(ClassSwitchOrder, EverySwitchMissesGivesNullAndNotImplemented)
{
    // Starts non-null, so that null afterwards proves a write.
    IObjectFactory* out = kSentinel;
    EXPECT_EQ(Ask(&out), orx::eNotImplemented);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
}

TEST_F(ClassSwitchOrder, FirstAnswerOtherThanNotImplementedIsFinal)
{
    // Errors stop the search just as success does: with eOutOfMemory from the second switch the
    // log is 1, 2 and the third is not reached.
    for (result_t answer : {orx::sOk, orx::eOutOfMemory, orx::eNoInterface}) {
        asked.clear();
        answer_of_second = answer;
        IObjectFactory* out = nullptr;
        EXPECT_EQ(Ask(&out), answer);
        EXPECT_EQ(asked, (std::vector<int>{1, 2})) << "later switches are not asked";
        if (orx::Succeeded(answer)) {
            EXPECT_EQ(out, kSentinel);
        }
    }
}

TEST_F(ClassSwitchOrder, NullOutAsksNothing)
{
    // The null has to be refused before the first switch runs, since FirstSwitch writes through
    // out without looking.
    EXPECT_EQ(Ask(nullptr), orx::eInvalidArg);
    EXPECT_TRUE(asked.empty());
}

TEST_F(ClassSwitchOrder, ExceptionOfASwitchDoesNotLeaveTheExport)
{
    IObjectFactory* out = nullptr;
    EXPECT_EQ(orx::AskClassSwitches({FirstSwitch, ThrowingSwitch}, nullptr, 7, &out),
              orx::eUnknownException);
}

// The test module through dlopen, as a loader sees it.
class TestModule : public ::testing::Test {
protected:
    using GetObjectFactory = result_t (*)(IServiceLocator*, clsid_t, IObjectFactory**);
    using CanUnloadModule = result_t (*)();

    void SetUp() override
    {
        // RTLD_NOW resolves the function references at once, so an unresolved one fails here and
        // not in the middle of a test.
        handle_.reset(dlopen(test_paths::kTestModule, RTLD_NOW | RTLD_LOCAL));
        ASSERT_TRUE(handle_) << dlerror();
        get_object_factory_ =
            reinterpret_cast<GetObjectFactory>(dlsym(handle_.get(), "orxGetObjectFactory"));
        can_unload_module_ =
            reinterpret_cast<CanUnloadModule>(dlsym(handle_.get(), "orxCanUnloadModule"));
        // A fatal failure in SetUp makes gtest skip the test body, so a null export is not called.
        ASSERT_TRUE(get_object_factory_);
        ASSERT_TRUE(can_unload_module_);
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
    }

    // unique_ptr does not call its deleter for null, so a failed dlopen leads to no dlclose.
    struct Closer {
        void operator()(void* handle) const { dlclose(handle); }
    };

    // Declared first and therefore destroyed last: the module is still open while the allocator
    // and the locator are torn down.
    std::unique_ptr<void, Closer> handle_;
    GetObjectFactory get_object_factory_ = nullptr;
    CanUnloadModule can_unload_module_ = nullptr;
    orx_test::CountingAllocator allocator_;
    orx_test::ScriptableLocator locator_;
};

TEST_F(TestModule, UnknownClassIdGivesNullAndNotImplemented)
{
    IObjectFactory* out = reinterpret_cast<IObjectFactory*>(&allocator_);
    EXPECT_EQ(get_object_factory_(&locator_, orx_test::kTestModuleClassId + 1, &out),
              orx::eNotImplemented);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(can_unload_module_(), 0);
}

TEST_F(TestModule, ModuleStaysLoadedWhileItsFactoryLives)
{
    EXPECT_EQ(can_unload_module_(), 0);
    IObjectFactory* factory = nullptr;
    // A null locator will do for getting the factory; the object test below passes a real one to
    // CreateInstance.
    ASSERT_EQ(get_object_factory_(nullptr, orx_test::kTestModuleClassId, &factory), orx::sOk);
    EXPECT_EQ(can_unload_module_(), 1);
    EXPECT_EQ(orx::ModuleObjectCount.load(), 0) << "the module counts in its own counter";
    // AddRef and Release return the new count: 1 at creation, then 2, 1 and 0, after which the
    // module may go.
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(can_unload_module_(), 0);
}

TEST_F(TestModule, TwoRequestsGiveTwoFactories)
{
    IObjectFactory* first = nullptr;
    IObjectFactory* second = nullptr;
    ASSERT_EQ(get_object_factory_(&locator_, orx_test::kTestModuleClassId, &first), orx::sOk);
    ASSERT_EQ(get_object_factory_(&locator_, orx_test::kTestModuleClassId, &second), orx::sOk);
    EXPECT_NE(first, second);

    void* itself = nullptr;
    ASSERT_EQ(first->QueryInterface(IObjectFactory::interface_id, &itself), orx::sOk);
    EXPECT_EQ(itself, first);
    EXPECT_EQ(first->Release(), 1u) << "the query added one reference";

    first->Release();
    // One of two factories is gone, and the other alone still holds the module.
    EXPECT_EQ(can_unload_module_(), 1);
    second->Release();
    EXPECT_EQ(can_unload_module_(), 0);
}

TEST_F(TestModule, ObjectsOfTheModuleKeepItLoaded)
{
    IObjectFactory* factory = nullptr;
    ASSERT_EQ(get_object_factory_(&locator_, orx_test::kTestModuleClassId, &factory), orx::sOk);
    void* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(&locator_, orx_test::kTestModuleInterfaceId, &object),
              orx::sOk);
    // The factory goes first, so the 1 that follows comes from the object alone.
    factory->Release();
    EXPECT_EQ(can_unload_module_(), 1);
    EXPECT_EQ(allocator_.live_blocks(), 1u) << "the object's memory comes from the allocator";

    void* miss = &object;
    EXPECT_EQ(static_cast<orx::IObject*>(object)->QueryInterface(0x1, &miss), orx::eNoInterface);
    EXPECT_EQ(miss, nullptr);

    EXPECT_EQ(static_cast<orx::IObject*>(object)->Release(), 0u);
    EXPECT_EQ(can_unload_module_(), 0);
    EXPECT_EQ(allocator_.live_blocks(), 0u);
    // The references taken on the two services during creation must be back too, not only the
    // memory.
    EXPECT_EQ(allocator_.refs(), 0u);
    EXPECT_EQ(locator_.refs(), 0u);
}

}  // namespace
