// The test locator of the thread components: a counting allocator, a capturing tracer and (once
// started) a real thread manager made through the module's export. At the end of every test the
// module must have nothing alive and every service reference must be back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "orx/iobject_factory.h"
#include "orx/ishutdown.h"
#include "orx/ithread_manager.h"
#include "orx/ithread_manager_construct.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

// The module's exports over the threads' class switch, as the services module will define them
// (module_entry_test.cpp defines them for this test program).
extern "C" orx::result_t orxGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                             orx::IObjectFactory** out);
extern "C" orx::result_t orxCanUnloadModule();

namespace orx_test {

// The address of a counted pointer as the void** of a QueryInterface-style out parameter.
template <class I>
void** OutPointer(orx::objptr_t<I>& pointer)
{
    return reinterpret_cast<void**>(pointer.Ref());
}

template <class I>
orx::objptr_t<I> QueryAs(orx::IObject* object)
{
    orx::objptr_t<I> face;
    EXPECT_EQ(object->QueryInterface(I::interface_id, OutPointer(face)), orx::sOk);
    return face;
}

// Creates an object of `class_id` through the module's export.
template <class I>
orx::result_t CreateThroughModule(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                  orx::objptr_t<I>* out, orx::iid_t iid = I::interface_id)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    const orx::result_t found = orxGetObjectFactory(locator, class_id, factory.Ref());
    if (orx::Failed(found))
        return found;
    return factory->CreateInstance(locator, iid, OutPointer(*out));
}

// Texts of the trace lines written at `level`, each followed by "\n".
inline std::string LinesAt(const CapturingTracer& tracer, std::uint32_t level)
{
    std::string texts;
    for (const TracedLine& line : tracer.lines()) {
        if (line.level == level)
            texts += line.text + "\n";
    }
    return texts;
}

class ThreadComponentsTest : public ::testing::Test {
protected:
    static constexpr orx::clsid_t kThreadManagerClass = 0x88130F32;
    static constexpr orx::clsid_t kThreadPool1Class = 0x1B494082;

    ThreadComponentsTest()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
    }

    void TearDown() override
    {
        StopManager();
        EXPECT_EQ(orxCanUnloadModule(), orx::sOk) << "objects of the module are still alive";
        EXPECT_EQ(allocator_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
    }

    // A thread manager initialised with the settings and served by the locator.
    void StartManager(std::uint32_t maximum_threads = 64, std::uint32_t idle_timeout = 60000)
    {
        orx::objptr_t<orx::IThreadManagerConstruct> construct;
        ASSERT_EQ(CreateThroughModule(&locator_, kThreadManagerClass, &construct), orx::sOk);
        const orx::ThreadManagerSettings settings{maximum_threads, idle_timeout};
        ASSERT_EQ(construct->Init(&settings), orx::sOk);
        manager_ = QueryAs<orx::IThreadManager>(construct.get());
        locator_.Provide(orx::IThreadManager::service_id, manager_.get());
        locator_.Provide(orx::ITaskRunner::interface_id, manager_.get());
        locator_.Provide(orx::IThreadPool2Factory::interface_id, manager_.get());
    }

    void StopManager()
    {
        if (!manager_)
            return;
        EXPECT_EQ(QueryAs<orx::IShutdown>(manager_.get())->Shutdown(), orx::sOk);
        locator_.Forget(orx::IThreadManager::service_id);
        locator_.Forget(orx::ITaskRunner::interface_id);
        locator_.Forget(orx::IThreadPool2Factory::interface_id);
        manager_ = nullptr;
    }

    CountingAllocator allocator_;
    CapturingTracer tracer_;
    ScriptableLocator locator_;
    orx::objptr_t<orx::IThreadManager> manager_;
};

}  // namespace orx_test
