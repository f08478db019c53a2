#include "serialization_error.h"

namespace orx {

namespace {

// The texts of the missing-data codes, made once per process; null for other codes.
const string_t* OwnDescriptionOf(result_t code)
{
    static const string_t value_not_found(u"Value not found");
    static const string_t node_not_found(u"Node not found");
    static const string_t invalid_type(u"Invalid type of the value");
    switch (code) {
    case eFileNotFound: return &value_not_found;
    case ePathNotFound: return &node_not_found;
    case eInvalidType: return &invalid_type;
    default: return nullptr;
    }
}

}  // namespace

SerializationError::SerializationError(IServiceLocator* locator, result_t result, IStorage* node,
                                       const MetaInfo* descriptor, const MetaInfoField* field,
                                       std::int32_t element_index)
    : ObjectRootEx(locator), result_(result), node_(node), element_index_(element_index)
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

SerializationError::~SerializationError()
{
    if (next_)
        next_->Release();
}

result_t SerializationError::GetResult(std::int32_t* result)
{
    if (!result)
        return eInvalidArg;
    *result = result_;
    return sOk;
}

result_t SerializationError::GetDescription(string_t* text)
{
    if (!text)
        return eInvalidArg;
    return CallGuarded([&] {
        const string_t* own = OwnDescriptionOf(result_);
        *text = own ? *own : ResultCodeToString(result_);
        return sOk;
    });
}

result_t SerializationError::GetFailedNode(IStorage** node)
{
    if (!node)
        return eInvalidArg;
    *node = node_.get();
    if (*node)
        (*node)->AddRef();
    return sOk;
}

result_t SerializationError::GetDetails(SerializationErrorDetails* details)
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

result_t SerializationError::GetNext(ISerializationErrorChain** next)
{
    if (!next)
        return eInvalidArg;
    *next = next_;
    if (!next_)
        return sFalse;
    next_->AddRef();
    return sOk;
}

void SerializationError::Append(ISerializationError** slot, SerializationError* record)
{
    record->AddRef();
    if (!*slot) {
        *slot = record;
        return;
    }
    auto* last = static_cast<SerializationError*>(*slot);
    while (last->next_)
        last = last->next_;
    last->next_ = record;
}

}  // namespace orx
