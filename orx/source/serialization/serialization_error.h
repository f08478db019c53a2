// The storage serializer's failure record: one per object level that a failure crossed, naming
// the node, the type, the field, the element index and the result. The records form a chain
// from the innermost failing field to the top node.
#pragma once

#include <cstdint>

#include "failure_record.h"
#include "orx/istorage.h"
#include "orx/istorage_serializer.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/simple_object_base.h"

namespace orx {

class SerializationError final
    : public detail::ObjectBaseImpl<ISerializationError, ISerializationErrorChain>,
      public ObjectRootEx<AllocatorTracerLocatorStrategy>,
      public FailureRecord<SerializationError> {
public:
    // Services come from `locator`; a missing one throws GetInterfaceException. The node (may
    // be null) is referenced; the descriptor and the field (either may be null) are copied.
    SerializationError(IServiceLocator* locator, result_t result, IStorage* node,
                       const MetaInfo* descriptor, const MetaInfoField* field,
                       std::int32_t element_index);

    result_t GetResult(std::int32_t* result) override { return ResultInto(result); }
    result_t GetDescription(string_t* text) override;

    result_t GetFailedNode(IStorage** node) override;
    result_t GetDetails(SerializationErrorDetails* details) override
    {
        return DetailsInto(details);
    }
    result_t GetNext(ISerializationErrorChain** next) override { return NextInto(next); }

private:
    ~SerializationError() override = default;

    objptr_t<IStorage> node_;
};

}  // namespace orx
