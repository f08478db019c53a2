/*
 * Gives one failure record its text and byte offset, and stamps a whole chain with the offset
 * where the operation stopped.
 */
#include "binary_serialization_error.h"

namespace orx {

namespace {

// Made once per process, on first use.
const string_t& DescriptionOf(result_t code)
{
    static const string_t invalid_arg(u"Invalid descriptor or buffer pointer passed");
    static const string_t unspecified(
        u"Serializer can't deserialize specified object with specified descriptor");
    return code == eInvalidArg ? invalid_arg : unspecified;
}

}  // namespace

BinarySerializationError::BinarySerializationError(IServiceLocator* locator, result_t result,
                                                   const MetaInfo* descriptor,
                                                   const MetaInfoField* field,
                                                   std::int32_t element_index)
    : ObjectRootEx(locator), FailureRecord(result, descriptor, field, element_index)
{
}

result_t BinarySerializationError::GetDescription(string_t* text)
{
    if (!text)
        return eInvalidArg;
    return CallGuarded([&] {
        // Only these two codes have a text of their own here. DescriptionOf returns the
        // unspecified text for anything but eInvalidArg, so other codes must be kept from it.
        if (result_ == eInvalidArg || result_ == eUnspecifiedError)
            *text = DescriptionOf(result_);
        else
            *text = ResultCodeToString(result_);
        return sOk;
    });
}

result_t BinarySerializationError::GetOffset(std::uint32_t* offset)
{
    if (!offset)
        return eInvalidArg;
    *offset = offset_;
    return sOk;
}

// Walks next_ from head and overwrites each record's offset; a null head does nothing. Every
// record must be a BinarySerializationError, since the cast isn't checked.
void BinarySerializationError::SetOffsets(ISerializationError* head, std::uint32_t offset)
{
    for (auto* record = static_cast<BinarySerializationError*>(head); record;
         record = record->next_)
        record->offset_ = offset;
}

}  // namespace orx
