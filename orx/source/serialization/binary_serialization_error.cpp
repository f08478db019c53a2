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
    : ObjectRootEx(locator), result_(result), element_index_(element_index)
{
    if (descriptor) {
        descriptor_ = *descriptor;
        if (descriptor->type_name)
            type_name_ = string8_t(descriptor->type_name);
    }
    if (field) {
        field_ = *field;
        if (field->name)
            field_name_ = string8_t(field->name);
        plain_field_ = field->type_word < 4096 ? 1 : 0;
    }
}

BinarySerializationError::~BinarySerializationError()
{
    if (next_)
        next_->Release();
}

result_t BinarySerializationError::GetResult(std::int32_t* result)
{
    if (!result)
        return eInvalidArg;
    *result = result_;
    return sOk;
}

result_t BinarySerializationError::GetDescription(string_t* text)
{
    if (!text)
        return eInvalidArg;
    return CallGuarded([&] {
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

result_t BinarySerializationError::GetDetails(SerializationErrorDetails* details)
{
    if (!details)
        return eInvalidArg;
    return CallGuarded([&] {
        details->type_name = type_name_;
        details->field_name = field_name_;
        details->plain_field = plain_field_;
        details->element_index = element_index_;
        details->descriptor = descriptor_;
        details->field = field_;
        return sOk;
    });
}

result_t BinarySerializationError::GetNext(IBinarySerializationErrorChain** next)
{
    if (!next)
        return eInvalidArg;
    *next = next_;
    if (!next_)
        return sFalse;
    next_->AddRef();
    return sOk;
}

void BinarySerializationError::Append(ISerializationError** slot,
                                      BinarySerializationError* record)
{
    record->AddRef();
    if (!*slot) {
        *slot = record;
        return;
    }
    auto* last = static_cast<BinarySerializationError*>(*slot);
    while (last->next_)
        last = last->next_;
    last->next_ = record;
}

void BinarySerializationError::SetOffsets(ISerializationError* head, std::uint32_t offset)
{
    for (auto* record = static_cast<BinarySerializationError*>(head); record;
         record = record->next_)
        record->offset_ = offset;
}

}  // namespace orx
