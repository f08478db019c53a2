// An IObject double that lives on the test's stack: it counts its references (a count of 0
// destroys nothing) and writes its id into a shared log on every Release, so that a test can
// see the order in which holders let go of their objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "orx/iobject.h"

namespace orx_test {

class CountedObject final : public orx::IObject {
public:
    explicit CountedObject(int id = 0, std::vector<int>* release_log = nullptr)
        : id_(id), release_log_(release_log)
    {
    }
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // Answers IObject (0) only.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    int id() const { return id_; }
    std::uint32_t refs() const { return refs_; }
    // True once a Release brought the count to 0: a real object would have been destroyed.
    bool reached_zero() const { return reached_zero_; }

private:
    const int id_;
    std::vector<int>* const release_log_;
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<bool> reached_zero_{false};
};

}  // namespace orx_test
