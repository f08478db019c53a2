// A source of type descriptors by serialization id.
#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/vector.h"

namespace orx {

struct MetaInfo;

class IMetaInfoProvider : public IObject {
public:
    static constexpr iid_t interface_id = 0xA53230CB;

    // Makes `ids` hold the serialization ids, ascending.
    virtual result_t GetAllMetaInfo(vector_t<std::uint32_t>* ids) = 0;
    // eNotFound when absent; *out is then untouched.
    virtual result_t GetMetaInfo(std::uint32_t id, const MetaInfo** out) = 0;
    // eFound when the id is already there.
    virtual result_t RegisterMetaInfo(const MetaInfo* descriptor) = 0;
    // eNotFound when absent.
    virtual result_t UnregisterMetaInfo(std::uint32_t id) = 0;

protected:
    ~IMetaInfoProvider() = default;
};

}  // namespace orx
