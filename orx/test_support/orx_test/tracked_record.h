// A described record whose generated operations count what is asked of them and whose live
// instances are counted, for tests of holders that create, clone and destroy described objects.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/meta_info.h"

namespace orx_test {

struct TrackedRecord {
    // Counted atomically: tests may make records on several threads.
    static inline std::atomic<int> live{0};

    explicit TrackedRecord(std::uint32_t v = 0) : value(v) { ++live; }
    TrackedRecord(const TrackedRecord& other) : value(other.value) { ++live; }
    TrackedRecord& operator=(const TrackedRecord&) = default;
    ~TrackedRecord() { --live; }

    std::uint32_t value;
};

class TrackedRecordOps final : public orx::MetaInfoOps {
public:
    void Construct(void* place, const void* source) const override;
    void* Create(const void* source, orx::IAllocator* allocator) const override;
    void Destroy(void* object) const override;
    void Assign(const void* source, void* destination) const override;
    orx::result_t Reserved() const override { return orx::sOk; }

    mutable std::atomic<int> creates{0};
    mutable std::atomic<int> destroys{0};
};

// One operations object and descriptor per test: the counts start at 0. No field is described.
struct TrackedRecordType {
    static constexpr orx::MetaInfoField kFields[] = {orx::kFieldTableEnd};

    TrackedRecordOps ops;
    orx::MetaInfo descriptor{0x7E57AB1Eu, "TrackedRecord", sizeof(TrackedRecord), kFields, &ops};
};

}  // namespace orx_test
