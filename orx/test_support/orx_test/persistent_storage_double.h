// An IPersistentStorage double: passes every storage operation through to an inner IStorage
// (a MemoryStorage by default, or the storage it is given) and answers only 0 and the persistent storage's id. It lives on
// the test's stack: a count of 0 destroys nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/forwarding_storage.h"
#include "orx/ipersistent_storage.h"
#include "orx/objptr.h"

namespace orx_test {

class PersistentStorageDouble final
    : public orx::ForwardingStorage<PersistentStorageDouble, orx::IPersistentStorage> {
public:
    PersistentStorageDouble();
    // Over `inner`, which it holds.
    explicit PersistentStorageDouble(orx::IStorage* inner);
    PersistentStorageDouble(const PersistentStorageDouble&) = delete;
    PersistentStorageDouble& operator=(const PersistentStorageDouble&) = delete;
    ~PersistentStorageDouble();

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    // Counted, then passed through.
    orx::result_t Commit() override;

    orx::IStorage* inner() const { return inner_.get(); }
    int commits() const { return commits_; }
    std::uint32_t refs() const { return refs_; }

private:
    friend class orx::ForwardingStorage<PersistentStorageDouble, orx::IPersistentStorage>;

    orx::IStorage* ForwardedStorage() const { return inner_.get(); }

    std::atomic<std::uint32_t> refs_{0};
    std::atomic<int> commits_{0};
    orx::objptr_t<orx::IStorage> inner_;
};

}  // namespace orx_test
