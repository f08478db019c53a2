/*
 * Describes a recorded failure and hands out the node it happened at. The result code kept by the
 * FailureRecord base selects the text, while the node is referenced by this class itself.
 */
#include "serialization_error.h"

namespace orx {

namespace {

// The texts of the missing-data codes, made once per process; null for other codes.
const string_t* OwnDescriptionOf(result_t code)
{
    static const string_t value_not_found(u"Value not found");
    static const string_t node_not_found(u"Node not found");
    static const string_t invalid_type(u"Invalid type of the value");
    // In a storage eFileNotFound means a missing value and ePathNotFound a missing node; other
    // codes fall back to ResultCodeToString.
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
    : ObjectRootEx(locator), FailureRecord(result, descriptor, field, element_index), node_(node)
{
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
    // The caller receives a reference of its own to release; a record without a node yields null
    // and still sOk.
    if (*node)
        (*node)->AddRef();
    return sOk;
}

}  // namespace orx
