// The thread manager of the services module as the detector's tests give it to the detector:
// libqd_service opened by its file name, its root service locator made, and the locator's
// thread manager (service 0xFE5341D4) at hand; shut down and closed again at the end.
#pragma once

#include "orx/iroot_service_locator.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/objptr.h"
#include "orx_test/loaded_module.h"

namespace proxy_test {

class ServicesThreads {
public:
    ServicesThreads();
    ServicesThreads(const ServicesThreads&) = delete;
    ServicesThreads& operator=(const ServicesThreads&) = delete;
    ~ServicesThreads();

    // Null when the module or its locator could not be made (the test fails then).
    orx::IThreadPool2Factory* manager() const { return manager_.get(); }

private:
    orx_test::LoadedModule module_;
    orx::objptr_t<orx::IRootServiceLocator> locator_;
    orx::objptr_t<orx::IThreadPool2Factory> manager_;
};

}  // namespace proxy_test
