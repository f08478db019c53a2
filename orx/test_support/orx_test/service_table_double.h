// A service locator with a service registry, as the root locator's registered-service table
// is: RegisterService keeps one reference per registration and GetInterface finds the object
// under each of its service ids. It lives on the test's stack: a count of 0 destroys nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "orx/iservice_locator.h"
#include "orx/iservice_registry.h"

namespace orx_test {

class ServiceTableDouble final : public orx::IServiceLocator, public orx::IServiceRegistry {
public:
    ServiceTableDouble() = default;
    ServiceTableDouble(const ServiceTableDouble&) = delete;
    ServiceTableDouble& operator=(const ServiceTableDouble&) = delete;
    // Releases the objects still registered.
    ~ServiceTableDouble();

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // Answers 0 and IServiceLocator with the locator, IServiceRegistry with the registry.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    // IServiceRegistry's id gives the registry (unless refused); other ids the first object
    // registered for them, else eNoInterface.
    orx::result_t GetInterface(orx::iid_t service_id, orx::clsid_t class_id, void** out) override;

    orx::result_t RegisterService(orx::clsid_t class_id, const orx::iid_t* first,
                                  const orx::iid_t* last, orx::IObject* object) override;
    orx::result_t UnregisterService(orx::clsid_t class_id) override;

    // GetInterface refuses the registry with `code` (0: serves it again).
    void RefuseRegistry(orx::result_t code) { registry_refusal_ = code; }
    // RegisterService, or UnregisterService, answers `code` without a change (0: works again).
    void RefuseRegistrations(orx::result_t code) { register_refusal_ = code; }
    void RefuseUnregistrations(orx::result_t code) { unregister_refusal_ = code; }

    // Registrations (one per service id) still held.
    std::size_t registrations() const;
    std::uint32_t refs() const { return refs_; }

private:
    struct Entry {
        orx::iid_t service_id;
        orx::clsid_t class_id;
        orx::IObject* object;  // one reference
    };

    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::vector<Entry> entries_;
    orx::result_t registry_refusal_ = orx::sOk;
    orx::result_t register_refusal_ = orx::sOk;
    orx::result_t unregister_refusal_ = orx::sOk;
};

}  // namespace orx_test
