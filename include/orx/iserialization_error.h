// The failure records that the serializers hand back as a chain, innermost object level first.
// Both the binary and the storage serializer's records offer this interface first, so a caller
// can print either kind through the same operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/meta_info.h"

namespace orx {

// What a failure record knows about the place of the failure.
struct SerializationErrorDetails {
    // The failing object's type name and the failing field's name; empty when not known.
    string8_t type_name;
    string8_t field_name;
    // 1 when the failing field's own type word is a plain type code (below 4096).
    std::uint8_t plain_field = 0;
    // Index of the failing container element, -1 outside containers.
    std::int32_t element_index = -1;
    // Copies of the failing object's descriptor and field record; zero when not known.
    MetaInfo descriptor{};
    MetaInfoField field{};
};

class ISerializationError : public IObject {
public:
    static constexpr iid_t interface_id = 0x04850B50;

    // Always sOk; the recorded result code.
    virtual result_t GetResult(std::int32_t* result) = 0;
    // Always sOk; replaces *text by the record's description.
    virtual result_t GetDescription(string_t* text) = 0;

protected:
    ~ISerializationError() = default;
};

#if defined(__i386__)
// Fifteen 32-bit words behind the names and the plain-field byte.
static_assert(sizeof(SerializationErrorDetails::descriptor) == 5 * 4);
static_assert(sizeof(SerializationErrorDetails::field) == 9 * 4);
#endif

}  // namespace orx
