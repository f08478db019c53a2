/*
 * Builds a call's field descriptor in place: type_ points at fields_, so each successful Describe
 * overwrites the table behind the pointer returned earlier.
 */
#include "abstracted_method.h"

namespace orx {

AbstractedMethod::AbstractedMethod(void* record)
    : record_(record), type_{0, nullptr, 0, fields_, nullptr}
{
    fields_[0] = kFieldTableEnd;
}

const MetaInfo* AbstractedMethod::Describe(const MetaInfoField* fields, std::size_t count)
{
    if (count > kMaxFields)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        fields_[i] = fields[i];
    fields_[count] = kFieldTableEnd;
    return &type_;
}

}  // namespace orx
