// An IFactoryRegistry double on the test's stack (a count of 0 destroys nothing): it keeps one
// reference on each registered factory, can refuse registrations, and records removals.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "orx/ifactory_registry.h"

namespace orx_test {

class FactoryRegistryDouble final : public orx::IFactoryRegistry {
public:
    FactoryRegistryDouble() = default;
    FactoryRegistryDouble(const FactoryRegistryDouble&) = delete;
    FactoryRegistryDouble& operator=(const FactoryRegistryDouble&) = delete;
    // Releases the factories still registered.
    ~FactoryRegistryDouble();

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    // Answers 0 and IFactoryRegistry.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t RegisterFactory(orx::clsid_t class_id, orx::IObjectFactory* factory) override;
    // eNotFound when nothing is registered for the class id.
    orx::result_t UnregisterFactory(orx::clsid_t class_id) override;
    orx::result_t GetFactory(orx::clsid_t class_id, orx::IObjectFactory** out) override;
    orx::result_t Init(orx::IServiceLocator*) override { return orx::sOk; }

    // RegisterFactory answers `code` without a change (0: works again).
    void Refuse(orx::result_t code) { refusal_ = code; }

    std::uint32_t refs() const { return refs_; }
    std::map<orx::clsid_t, orx::IObjectFactory*> factories() const;
    // Every UnregisterFactory call's class id, in order.
    std::vector<orx::clsid_t> unregistered() const;

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    orx::result_t refusal_ = orx::sOk;
    std::map<orx::clsid_t, orx::IObjectFactory*> factories_;
    std::vector<orx::clsid_t> unregistered_;
};

}  // namespace orx_test
