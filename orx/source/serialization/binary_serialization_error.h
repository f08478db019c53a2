// The binary serializer's failure record: one per object level that a failure crossed, naming
// the type, the field, the element index and the result, all carrying the byte offset at which
// the operation stopped.
#pragma once

#include <cstdint>

#include "failure_record.h"
#include "orx/ibinary_serializer.h"
#include "orx/object_root.h"
#include "orx/simple_object_base.h"

namespace orx {

class BinarySerializationError final
    : public detail::ObjectBaseImpl<ISerializationError, IBinarySerializationErrorChain>,
      public ObjectRootEx<AllocatorTracerLocatorStrategy>,
      public FailureRecord<BinarySerializationError> {
public:
    // Services come from `locator`; a missing one throws GetInterfaceException.
    BinarySerializationError(IServiceLocator* locator, result_t result,
                             const MetaInfo* descriptor, const MetaInfoField* field,
                             std::int32_t element_index);

    result_t GetResult(std::int32_t* result) override { return ResultInto(result); }
    result_t GetDescription(string_t* text) override;

    result_t GetOffset(std::uint32_t* offset) override;
    result_t GetDetails(SerializationErrorDetails* details) override
    {
        return DetailsInto(details);
    }
    result_t GetNext(IBinarySerializationErrorChain** next) override { return NextInto(next); }

    // Gives every record of the chain in `head` the offset at which the operation ended.
    static void SetOffsets(ISerializationError* head, std::uint32_t offset);

private:
    ~BinarySerializationError() override = default;

    std::uint32_t offset_ = 0;
};

}  // namespace orx
