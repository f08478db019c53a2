// A pool of eight reusable vectors of one element type: a lease takes the next free vector and
// gives it back empty when it ends, with its capacity kept, so that working buffers allocate only
// while they grow. Leases end in the reverse order of taking; a ninth lease while eight are out
// throws orx::CheckFailedException.
#pragma once

#include <array>
#include <cstdint>

#include "orx/check.h"
#include "orx/vector.h"

namespace UrlNorm {

inline constexpr const char* kVectorCacheSource = "netloom/source/url_normalizer/vector_cache";
inline constexpr std::int32_t kVectorCacheFullLine = 41;

template <class T>
class VectorCache {
public:
    static constexpr std::uint32_t kVectorCount = 8;

    class Lease {
    public:
        explicit Lease(VectorCache& cache) : cache_(cache), vector_(cache.TakeVector()) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { cache_.GiveBack(); }

        orx::vector_t<T>& operator*() const noexcept { return vector_; }
        orx::vector_t<T>* operator->() const noexcept { return &vector_; }

    private:
        VectorCache& cache_;
        orx::vector_t<T>& vector_;
    };

    VectorCache() = default;
    VectorCache(const VectorCache&) = delete;
    VectorCache& operator=(const VectorCache&) = delete;

    // The vectors are without allocator: their memory comes from malloc.
    Lease Take() { return Lease(*this); }

    std::uint32_t used() const noexcept { return used_; }

private:
    orx::vector_t<T>& TakeVector()
    {
        orx::Check(used_ < kVectorCount, kVectorCacheSource, kVectorCacheFullLine);
        return vectors_[used_++];
    }
    void GiveBack() noexcept { vectors_[--used_].clear(); }

    std::array<orx::vector_t<T>, kVectorCount> vectors_;
    std::uint32_t used_ = 0;
};

}  // namespace UrlNorm
