/*
 * Starts a thread manager for a test and publishes it in locator_, where code given that locator
 * can look it up. Start creates and initialises the manager, then offers it under two ids; Stop
 * shuts it down, withdraws both and drops the reference.
 */
#include "orx_test/thread_manager_service.h"

#include <gtest/gtest.h>

#include "orx/iobject_factory.h"
#include "orx/ishutdown.h"
#include "orx/ithread_manager_construct.h"
#include "orx/ithread_pool2_factory.h"
#include "threads_class_switch.h"

namespace orx_test {

namespace {

constexpr orx::clsid_t kThreadManagerClass = 0x88130F32;

template <class I>
void** OutOf(orx::objptr_t<I>& pointer)
{
    return reinterpret_cast<void**>(pointer.Ref());
}

}  // namespace

bool ThreadManagerService::Start(std::uint32_t maximum_threads, std::uint32_t idle_timeout)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    orx::objptr_t<orx::IThreadManagerConstruct> construct;
    const orx::ThreadManagerSettings settings{maximum_threads, idle_timeout};
    // The first step that does not return exactly sOk stops the chain, so nothing is called on an
    // object that was not obtained. Init comes before manager_ is taken.
    const bool made =
        orx::ThreadsGetObjectFactory(&locator_, kThreadManagerClass, factory.Ref()) == orx::sOk &&
        factory->CreateInstance(&locator_, orx::IThreadManagerConstruct::interface_id,
                                OutOf(construct)) == orx::sOk &&
        construct->Init(&settings) == orx::sOk &&
        construct->QueryInterface(orx::IThreadManager::interface_id, OutOf(manager_)) == orx::sOk;
    EXPECT_TRUE(made) << "no thread manager";
    if (!made)
        return false;
    locator_.Provide(orx::IThreadManager::service_id, manager_.get());
    locator_.Provide(orx::IThreadPool2Factory::interface_id, manager_.get());
    return true;
}

void ThreadManagerService::Stop()
{
    // After a Stop manager_ is empty, so a second call does nothing.
    if (!manager_)
        return;
    orx::objptr_t<orx::IShutdown> shutdown;
    EXPECT_EQ(manager_->QueryInterface(orx::IShutdown::interface_id, OutOf(shutdown)), orx::sOk);
    if (shutdown) {
        EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
    }
    shutdown.reset();
    // Withdrawn before manager_ is reset, so the locator does not go on offering a manager this
    // object has let go.
    locator_.Forget(orx::IThreadManager::service_id);
    locator_.Forget(orx::IThreadPool2Factory::interface_id);
    manager_.reset();
}

}  // namespace orx_test
