#include "hvn/fields_record.h"

namespace hvn {

CodeResult FieldsRecord::Encode(WriteCallback writer, void* user_data) const
{
    std::uint64_t produced = 0;
    for (std::size_t i = 0; i < FieldCount(); ++i) {
        const FieldRef field = Field(i);
        const CodeResult result = field.ops->encode(field.value, writer, user_data);
        if (!result.done())
            return CodeResult::Fail(produced);
        produced += result.count;
    }
    return CodeResult::Done(produced);
}

CodeResult FieldsRecord::Decode(const void* bytes, std::uint64_t length)
{
    if (!bytes)
        return CodeResult::Fail();
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t consumed = 0;
    for (; state_.step < FieldCount(); ++state_.step) {
        const FieldRef field = Field(state_.step);
        const CodeResult result = field.ops->decode(field.value, input + consumed, length - consumed);
        consumed += result.count;
        if (!result.done())
            return {result.status, consumed};
    }
    ClearCodingState();
    return CodeResult::Done(consumed);
}

}  // namespace hvn
