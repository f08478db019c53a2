// The storage serializer's failure record: one per object level that a failure crossed, naming
// the node, the type, the field, the element index and the result. The records form a chain
// from the innermost failing field to the top node.
#pragma once

#include <cstdint>

#include "orx/istorage.h"
#include "orx/istorage_serializer.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/simple_object_base.h"

namespace orx {

class SerializationError final
    : public detail::ObjectBaseImpl<ISerializationError, ISerializationErrorChain>,
      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // Services come from `locator`; a missing one throws GetInterfaceException. The node (may
    // be null) is referenced; the descriptor and the field (either may be null) are copied.
    SerializationError(IServiceLocator* locator, result_t result, IStorage* node,
                       const MetaInfo* descriptor, const MetaInfoField* field,
                       std::int32_t element_index);

    result_t GetResult(std::int32_t* result) override;
    result_t GetDescription(string_t* text) override;

    result_t GetFailedNode(IStorage** node) override;
    result_t GetDetails(SerializationErrorDetails* details) override;
    result_t GetNext(ISerializationErrorChain** next) override;

    // Appends `record` at the end of the chain whose head is in `slot`; the chain takes one
    // reference.
    static void Append(ISerializationError** slot, SerializationError* record);

private:
    ~SerializationError() override;

    result_t result_;
    objptr_t<IStorage> node_;
    string8_t type_name_;
    string8_t field_name_;
    std::uint8_t plain_field_ = 0;
    std::int32_t element_index_;
    MetaInfo descriptor_{};
    MetaInfoField field_{};
    SerializationError* next_ = nullptr;
};

}  // namespace orx
