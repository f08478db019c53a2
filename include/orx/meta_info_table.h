// Type descriptors kept by serialization id: a vector sorted strictly ascending, searched by
// lower bound. The table does not own the descriptors (they are static data of their modules)
// and takes no lock.
#pragma once

#include <cstdint>

#include "orx/meta_info.h"
#include "orx/vector.h"

namespace orx {

class ITracer;

class MetaInfoTable {
public:
    struct Entry {
        std::uint32_t id;
        const MetaInfo* descriptor;
    };

    // The descriptor of `id`, or null.
    const MetaInfo* Find(std::uint32_t id) const noexcept;

    // Inserts under the descriptor's own id. An id already present changes nothing: eFound, and
    // a level-300 record through `tracer` (may be null) that names both types. A growth beyond
    // the vector's limit throws std::length_error "vector::insert"; memory exhaustion
    // std::bad_alloc; the table keeps its content then.
    result_t Insert(const MetaInfo* descriptor, ITracer* tracer);

    // eNotFound when absent; later entries move down one place.
    result_t Erase(std::uint32_t id);

    // Makes `ids` hold exactly the table's ids, ascending.
    void CopyIds(vector_t<std::uint32_t>& ids) const;

    std::uint32_t size() const noexcept { return entries_.size(); }

private:
    const Entry* LowerBound(std::uint32_t id) const noexcept;

    // From the C heap.
    vector_t<Entry> entries_;
};

}  // namespace orx
