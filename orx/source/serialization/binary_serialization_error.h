// The binary serializer's failure record: one per object level that a failure crossed, naming
// the type, the field, the element index and the result, all carrying the byte offset at which
// the operation stopped.
#pragma once

#include <cstdint>

#include "orx/ibinary_serializer.h"
#include "orx/object_root.h"
#include "orx/simple_object_base.h"

namespace orx {

class BinarySerializationError final
    : public detail::ObjectBaseImpl<ISerializationError, IBinarySerializationErrorChain>,
      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // Services come from `locator`; a missing one throws GetInterfaceException.
    BinarySerializationError(IServiceLocator* locator, result_t result,
                             const MetaInfo* descriptor, const MetaInfoField* field,
                             std::int32_t element_index);

    result_t GetResult(std::int32_t* result) override;
    result_t GetDescription(string_t* text) override;

    result_t GetOffset(std::uint32_t* offset) override;
    result_t GetDetails(SerializationErrorDetails* details) override;
    result_t GetNext(IBinarySerializationErrorChain** next) override;

    // Appends `record` (one reference taken) at the end of the chain whose head is in `slot`.
    static void Append(ISerializationError** slot, BinarySerializationError* record);
    // Gives every record of the chain in `head` the offset at which the operation ended.
    static void SetOffsets(ISerializationError* head, std::uint32_t offset);

private:
    ~BinarySerializationError() override;

    result_t result_;
    std::uint32_t offset_ = 0;
    string8_t type_name_;
    string8_t field_name_;
    std::uint8_t plain_field_ = 0;
    std::int32_t element_index_;
    MetaInfo descriptor_{};
    MetaInfoField field_{};
    BinarySerializationError* next_ = nullptr;
};

}  // namespace orx
