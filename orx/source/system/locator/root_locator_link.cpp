#include "root_locator_link.h"

#include <thread>

namespace orx {

result_t RootLocatorLink::GetInterface(iid_t service_id, clsid_t class_id, void** out)
{
    // Counted in flight before the root is read, so that Detach cannot miss this call.
    in_flight_.fetch_add(1);
    IServiceLocator* root = root_.load();
    const result_t result = root ? root->GetInterface(service_id, class_id, out) : eInvalidState;
    in_flight_.fetch_sub(1);
    return result;
}

void RootLocatorLink::Detach() noexcept
{
    root_.store(nullptr);
    while (in_flight_.load() != 0)
        std::this_thread::yield();
}

}  // namespace orx
