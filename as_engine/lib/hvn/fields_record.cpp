/*
 * Codes a record of several fields by walking the table that Type() returns, locating each member
 * in the record and handing it to that field's ElementOps. The encoder and both text writers
 * change nothing in the record, so the same walk serves for measuring with a null writer. Decode
 * keeps its progress in `state_` and can be continued on the same record with the bytes not yet
 * consumed. ReadXml keeps none: it starts from the opening tag and expects the elements in table
 * order.
 */
#include "hvn/fields_record.h"

#include "hvn/binary_coding.h"
#include "hvn/text_coding.h"

namespace hvn {

CodeResult FieldsRecord::Encode(WriteCallback writer, void* user_data) const
{
    const FieldsType& type = Type();
    std::uint64_t produced = 0;
    for (std::size_t i = 0; i < type.count; ++i) {
        const Field& field = type.fields[i];
        const CodeResult result = field.ops->encode(field.locate(*this), writer, user_data);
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
    const FieldsType& type = Type();
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t consumed = 0;
    // The step is not reset here, which is what makes resuming work. If the second of two fields
    // is cut short, the call returns with step 1, and the next call goes straight to that field,
    // taking its input as the field's continuation.
    for (; state_.step < type.count; ++state_.step) {
        const Field& field = type.fields[state_.step];
        const CodeResult result = field.ops->decode(field.locate(*this), input + consumed, length - consumed);
        // Added before the status is looked at, so that a partial field's bytes are reported as
        // consumed and the caller does not present them twice.
        consumed += result.count;
        if (!result.done())
            return {result.status, consumed};
    }
    ClearCodingState();
    return CodeResult::Done(consumed);
}

CodeResult FieldsRecord::WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                                  const char* name) const
{
    if (!name)
        name = TypeName();
    const FieldsType& type = Type();
    std::uint64_t produced = depth >= 1 ? hvn_text_write_indent(depth, writer, user_data).count : 0;
    produced += hvn_text_write_tag("<", name, ">", writer, user_data).count;
    for (std::size_t i = 0; i < type.count; ++i) {
        const Field& field = type.fields[i];
        const CodeResult result =
            field.ops->write_xml(field.locate(*this), writer, user_data, depth + 1, field.name);
        produced += result.count;
        if (!result.done())
            return CodeResult::Fail(produced);
    }
    produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("</", name, ">", writer, user_data).count;
    return CodeResult::Done(produced);
}

CodeResult FieldsRecord::WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                                   const char* name) const
{
    const FieldsType& type = Type();
    std::uint64_t produced = depth >= 1 ? hvn_text_write_indent(depth, writer, user_data).count : 0;
    // Without a name there is no key, as for list elements; unlike WriteXml, the type name is not
    // used instead.
    if (name && *name)
        produced += hvn_text_write_tag("\"", name, "\":", writer, user_data).count;
    produced += hvn_text_write_tag("{", nullptr, nullptr, writer, user_data).count;
    for (std::size_t i = 0; i < type.count; ++i) {
        const Field& field = type.fields[i];
        const CodeResult result =
            field.ops->write_json(field.locate(*this), writer, user_data, depth + 1, field.name);
        produced += result.count;
        if (!result.done())
            return CodeResult::Fail(produced);
        produced += hvn_text_write_tag(",", nullptr, nullptr, writer, user_data).count;
    }
    produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("}", nullptr, nullptr, writer, user_data).count;
    return CodeResult::Done(produced);
}

CodeResult FieldsRecord::ReadXml(const char* input, std::uint64_t length, std::int32_t depth,
                                 const char* name)
{
    const CodeResult opening = text::ReadOpeningTag(input, length, depth, name ? name : TypeName());
    if (!opening.done())
        return opening;
    const FieldsType& type = Type();
    std::uint64_t position = opening.count;
    for (std::size_t i = 0; i < type.count; ++i) {
        const Field& field = type.fields[i];
        const CodeResult result =
            field.ops->read_xml(field.locate(*this), input + position, length - position, depth + 1, field.name);
        // Even kCodeMoreInput becomes a failure here, and the count stops at the start of the
        // field that did not read.
        if (!result.done())
            return CodeResult::Fail(position);
        position += result.count;
    }
    return text::ReadRecordEnd(input, length, position, depth);
}

}  // namespace hvn
