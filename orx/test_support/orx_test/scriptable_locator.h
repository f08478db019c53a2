// An IServiceLocator double: chosen service ids answer with an object (through its
// QueryInterface) or with a programmed result code; every other id gives eNoInterface.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "orx/iservice_locator.h"

namespace orx_test {

class ScriptableLocator final : public orx::IServiceLocator {
public:
    ScriptableLocator() = default;
    ScriptableLocator(const ScriptableLocator&) = delete;
    ScriptableLocator& operator=(const ScriptableLocator&) = delete;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t GetInterface(orx::iid_t service_id, orx::clsid_t class_id, void** out) override;

    // `object` is not owned; it must outlive the locator's use.
    void Provide(orx::iid_t service_id, orx::IObject* object);
    // The service answers `code` and leaves *out untouched.
    void Fail(orx::iid_t service_id, orx::result_t code);
    void Forget(orx::iid_t service_id);

    std::uint32_t refs() const { return refs_; }
    // Every GetInterface call as (service id, class id).
    std::vector<std::pair<orx::iid_t, orx::clsid_t>> requests() const;

private:
    struct Answer {
        orx::IObject* object;
        orx::result_t code;
    };

    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::map<orx::iid_t, Answer> answers_;
    std::vector<std::pair<orx::iid_t, orx::clsid_t>> requests_;
};

}  // namespace orx_test
