/*
 * Loads the services module and obtains its thread manager in three steps: class factory, root
 * service locator, then the manager asked from that locator. A failure is reported as a test
 * failure instead of thrown, so the object still exists and manager() is null.
 */
#include "services_threads.h"

#include <gtest/gtest.h>

#include "test_paths.h"

namespace proxy_test {
namespace {

constexpr orx::clsid_t kRootServiceLocatorClassId = 0x27C14243;

}  // namespace

ServicesThreads::ServicesThreads() : module_(test_paths::kServicesModule)
{
    if (!module_.loaded()) {
        ADD_FAILURE() << module_.error();
        return;
    }
    orx::objptr_t<orx::IObjectFactory> factory;
    // The conditions run in order and stop at the first failure, so factory and locator_ are not
    // used before the call that fills them has succeeded.
    if (orx::Failed(module_.GetObjectFactory(nullptr, kRootServiceLocatorClassId, factory.Ref())) ||
        orx::Failed(factory->CreateInstance(nullptr, orx::IServiceLocator::interface_id,
                                            reinterpret_cast<void**>(locator_.Ref()))) ||
        orx::Failed(locator_->GetInterface(orx::IThreadPool2Factory::interface_id, 0,
                                           reinterpret_cast<void**>(manager_.Ref()))))
        ADD_FAILURE() << "no thread manager from the services module";
}

ServicesThreads::~ServicesThreads()
{
    // The manager is given back before the locator that supplied it shuts down. The module was
    // declared first and so is closed last, after the locator's reference is gone.
    manager_.reset();
    if (locator_)
        locator_->Shutdown();
}

}  // namespace proxy_test
