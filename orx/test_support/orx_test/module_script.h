// The IModuleScript of the stand-in modules (stand_in_modules.h), on the test's stack (a count
// of 0 destroys nothing): per class id a result code and the factory, if any, to hand out with
// it (one reference each time); class ids without an answer are left to the module.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "orx_test/stand_in_modules.h"

namespace orx_test {

class ModuleScript final : public IModuleScript {
public:
    ModuleScript() = default;
    ModuleScript(const ModuleScript&) = delete;
    ModuleScript& operator=(const ModuleScript&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    // Answers 0 and IModuleScript.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t GetFactory(orx::clsid_t class_id, orx::IObjectFactory** out) override;

    // `factory` is not owned; it must outlive the script's use.
    void Answer(orx::clsid_t class_id, orx::result_t result,
                orx::IObjectFactory* factory = nullptr);

    std::uint32_t refs() const { return refs_; }
    // Every class id asked, in order.
    std::vector<orx::clsid_t> asked() const;

private:
    struct Reply {
        orx::result_t result;
        orx::IObjectFactory* factory;
    };

    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::map<orx::clsid_t, Reply> replies_;
    std::vector<orx::clsid_t> asked_;
};

}  // namespace orx_test
