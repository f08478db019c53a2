/*
 * Holds one value chosen by index from a type's table and moves it between memory, a
 * length-prefixed binary form, XML and JSON. The value is untyped memory from the record's
 * allocator, handled only through the operations of the selected alternative. SetChoice is the
 * common entry for both readers: it frees the old value, then builds the new one. Decode can stop
 * between input pieces and continues from the inherited coding state, so the caller must drop the
 * consumed bytes and pass the rest next time.
 */
#include "hvn/choice_record.h"

#include <algorithm>
#include <cstring>

#include "ZUtils/zaf_error.h"
#include "hvn/binary_coding.h"
#include "hvn/text_coding.h"

namespace hvn {

namespace {

// The index step is 0 so that a zeroed coding state means the start of a new record.
enum : std::uint16_t {
    kStepIndex = 0,
    kStepLength = 1,
    kStepValue = 2,
    kStepSkipRest = 3,  // announced bytes the value left
};

}  // namespace

// Null means an unknown index; callers rely on this to keep the index without a value.
const Alternative* ChoiceType::Find(std::int32_t index) const
{
    for (std::size_t i = 0; i < count; ++i) {
        if (alternatives[i].index == index)
            return &alternatives[i];
    }
    return nullptr;
}

// The value is copied last, using the selected_ already set. If that throws, value_ is still null
// and CreateValue has released its memory, so nothing leaks although the destructor does not run.
ChoiceRecord::ChoiceRecord(const ChoiceRecord& other)
    : Atom(other), type_(other.type_), allocator_(other.allocator_), index_(other.index_),
      selected_(other.selected_)
{
    if (other.value_)
        value_ = CreateValue(*selected_->ops, other.value_, true);
}

ChoiceRecord& ChoiceRecord::operator=(const ChoiceRecord& other)
{
    // Without this check the reset below would free the very value about to be copied.
    if (&other == this)
        return *this;
    ResetCodingState();
    if (other.value_)
        value_ = CreateValue(*other.selected_->ops, other.value_, false);
    // Index and alternative are set only after the copy succeeded, so an exception leaves the
    // record empty.
    index_ = other.index_;
    selected_ = other.selected_;
    return *this;
}

ChoiceRecord::~ChoiceRecord()
{
    FreeValue();
}

// Memory comes first, then one of three ways to build the value in it. Whichever step throws, the
// memory is freed and the exception passed on, so a caller stores either a complete value or none.
void* ChoiceRecord::CreateValue(const ElementOps& ops, const void* source, bool copy_construct)
{
    void* value = zaf_allocator_malloc(allocator_, ops.size);
    if (!value)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    try {
        if (!source) {
            ops.construct_selected(value, allocator_);
        } else if (copy_construct) {
            ops.copy_construct(value, source);
        } else {
            ops.construct(value, allocator_);
            try {
                ops.assign(value, source);
            } catch (...) {
                // Only a failing assign leaves a constructed object behind; it is destroyed here
                // before the outer handler frees its memory.
                ops.destroy(value);
                throw;
            }
        }
    } catch (...) {
        zaf_allocator_free(allocator_, value);
        throw;
    }
    return value;
}

void ChoiceRecord::FreeValue()
{
    if (!value_)
        return;
    // The destroy operation comes from selected_, so the value must be freed before selected_
    // changes.
    selected_->ops->destroy(value_);
    zaf_allocator_free(allocator_, value_);
    value_ = nullptr;
}

void ChoiceRecord::ResetCodingState()
{
    FreeValue();
    index_ = kEmpty;
    selected_ = nullptr;
    ClearCodingState();
}

// An index missing from the table is still stored, with neither alternative nor value, so that
// Decode can skip its bytes.
void ChoiceRecord::SetChoice(std::int32_t index)
{
    ResetCodingState();
    const Alternative* selected = type_->Find(index);
    // A known alternative whose value cannot be had leaves the record empty, not an index
    // without its value.
    if (selected)
        value_ = CreateValue(*selected->ops, nullptr, false);
    index_ = index;
    selected_ = selected;
}

CodeResult ChoiceRecord::Encode(WriteCallback writer, void* user_data) const
{
    // Only the empty index stands alone: a decoder reads a length after any other, so an index
    // kept without its value (one this type does not know) has no form to be written in.
    if (!value_ && index_ != kEmpty)
        return CodeResult::Fail();
    // The index is sign-extended: the empty index is ten bytes.
    const CodeResult indexed =
        hvn_varint_encode(static_cast<std::uint64_t>(std::int64_t{index_}), writer, user_data);
    if (!indexed.done())
        return CodeResult::Fail();
    if (!value_)
        return indexed;
    // The length goes in front of the value, so a first pass with a null writer only counts. Both
    // passes must produce the same number of bytes, or the announced length would be wrong.
    const CodeResult measured = selected_->ops->encode(value_, nullptr, nullptr);
    // Values longer than 32 bits can count are refused; the index is already written by then,
    // hence the count in the failure.
    if (!measured.done() || measured.count > UINT32_MAX)
        return CodeResult::Fail(indexed.count);
    const CodeResult sized = hvn_varint_encode(measured.count, writer, user_data);
    if (!sized.done())
        return CodeResult::Fail(indexed.count);
    const CodeResult written = selected_->ops->encode(value_, writer, user_data);
    const std::uint64_t produced = indexed.count + sized.count + written.count;
    return written.done() ? CodeResult::Done(produced) : CodeResult::Fail(produced);
}

// Drops announced bytes that nobody will read, across calls if needed. With 5 remaining and 3
// available it consumes 3 and asks for more; once the other 2 have passed, the state is cleared
// for the next record.
CodeResult ChoiceRecord::SkipAnnounced(std::uint64_t available, std::uint64_t consumed)
{
    const std::uint64_t skipped = std::min(state_.remaining, available);
    state_.remaining -= skipped;
    consumed += skipped;
    if (state_.remaining > 0)
        return CodeResult::More(consumed);
    ClearCodingState();
    return CodeResult::Done(consumed);
}

// The steps fall through in order, so one call can take a whole record, while a later call enters
// at the saved step. For example, index 2, length 3 and one value byte in the first piece leave
// the step at the value with up to two announced bytes to come.
CodeResult ChoiceRecord::Decode(const void* bytes, std::uint64_t length)
{
    if (!bytes)
        return CodeResult::Fail();
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t consumed = 0;
    if (state_.step == kStepIndex) {
        std::uint64_t index = 0;
        const CodeResult indexed = hvn_varint_decode(&index, input, length);
        // An incomplete index consumes nothing and leaves the previous value in place.
        if (!indexed.done())
            return indexed;
        // Only the low 32 bits count, so the ten-byte form of -1 comes back as the empty index.
        // SetChoice also zeroes the coding state, so the step has to be set after it.
        SetChoice(static_cast<std::int32_t>(static_cast<std::uint32_t>(index)));
        consumed = indexed.count;
        if (index_ == kEmpty)
            return CodeResult::Done(consumed);
        state_.step = kStepLength;
    }
    if (state_.step == kStepLength) {
        const CodeResult sized = hvn_varint_decode(&state_.remaining, input + consumed, length - consumed);
        // The index is already consumed and stays selected; only the length varint must be
        // presented again.
        if (!sized.done())
            return {sized.status, consumed};
        consumed += sized.count;
        state_.step = value_ ? kStepValue : kStepSkipRest;
    }
    if (state_.step == kStepValue) {
        // The value sees no more than its announced bytes.
        const std::uint64_t announced = state_.remaining;
        const std::uint64_t bounded = std::min(announced, length - consumed);
        // Waits when announced bytes have not arrived yet. An announced length of zero still goes
        // to the value's decoder, which decides whether empty content is acceptable.
        if (bounded == 0 && announced > 0)
            return CodeResult::More(consumed);
        const CodeResult value = selected_->ops->decode(value_, input + consumed, bounded);
        consumed += value.count;
        // The min keeps the unsigned remainder from wrapping if a value reports more than was
        // left.
        state_.remaining -= std::min(value.count, state_.remaining);
        if (value.status == kCodeFailed)
            return CodeResult::Fail(consumed);
        if (value.status == kCodeMoreInput) {
            // With every announced byte at hand the value still wants more: it runs past its length.
            return bounded == announced ? CodeResult::Fail(consumed) : CodeResult::More(consumed);
        }
        state_.step = kStepSkipRest;
    }
    if (state_.step == kStepSkipRest)
        return SkipAnnounced(length - consumed, consumed);
    return CodeResult::More(0);
}

CodeResult ChoiceRecord::WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                                  const char* name) const
{
    if (!name)
        name = TypeName();
    std::uint64_t produced = depth >= 1 ? hvn_text_write_indent(depth, writer, user_data).count : 0;
    produced += hvn_text_write_tag("<", name, ">", writer, user_data).count;
    if (value_) {
        const CodeResult value = selected_->ops->write_xml(value_, writer, user_data, depth + 1, selected_->name);
        produced += value.count;
        if (!value.done())
            return CodeResult::Fail(produced);
    }
    // An empty record closes directly behind its opening tag, with no indent between; ReadXml
    // recognises it by exactly that.
    if (index_ != kEmpty)
        produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("</", name, ">", writer, user_data).count;
    return CodeResult::Done(produced);
}

CodeResult ChoiceRecord::WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                                   const char* name) const
{
    std::uint64_t produced = depth >= 1 ? hvn_text_write_indent(depth, writer, user_data).count : 0;
    // A null or empty name writes the bare object without a key.
    if (name && *name)
        produced += hvn_text_write_tag("\"", name, "\":", writer, user_data).count;
    produced += hvn_text_write_tag("{", nullptr, nullptr, writer, user_data).count;
    if (value_) {
        const CodeResult value = selected_->ops->write_json(value_, writer, user_data, depth + 1, selected_->name);
        produced += value.count;
        if (!value.done())
            return CodeResult::Fail(produced);
    }
    if (index_ != kEmpty)
        produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("}", nullptr, nullptr, writer, user_data).count;
    return CodeResult::Done(produced);
}

// Reads the record's opening tag, looks ahead at the first inner element to pick the alternative,
// then lets that value read itself. Until an alternative or emptiness is established, the record
// keeps its old content.
CodeResult ChoiceRecord::ReadXml(const char* input, std::uint64_t length, std::int32_t depth,
                                 const char* name)
{
    const CodeResult opening = text::ReadOpeningTag(input, length, depth, name ? name : TypeName());
    if (!opening.done())
        return opening;
    std::uint64_t position = opening.count;
    if (length - position >= 2 && std::memcmp(input + position, "</", 2) == 0) {
        // An empty record: its closing tag follows the opening one directly.
        SetChoice(kEmpty);
        const CodeResult closed = text::ReadClosingTag(input + position, length - position);
        return {closed.status, position + closed.count};
    }
    const char* element = nullptr;
    std::uint64_t element_length = 0;
    const CodeResult inner =
        text::ReadOpeningTag(input + position, length - position, depth + 1, "", &element, &element_length);
    if (!inner.done())
        return {inner.status, position + inner.count};
    const Alternative* match = nullptr;
    for (std::size_t i = 0; i < type_->count && !match; ++i) {
        const Alternative& alternative = type_->alternatives[i];
        const std::size_t field_length = std::strlen(alternative.name);
        // The length test also keeps memcmp inside the element name. Without exact names,
        // "request2" would match an earlier "request"; with them the lengths 8 and 7 differ and
        // the search goes on.
        const bool fits = type_->exact_names ? element_length == field_length : element_length >= field_length;
        if (fits && std::memcmp(element, alternative.name, field_length) == 0)
            match = &alternative;
    }
    if (match) {
        SetChoice(match->index);
        // The value starts again at the inner opening tag, since the look-ahead did not advance
        // position.
        const CodeResult value = value_ ? selected_->ops->read_xml(value_, input + position, length - position,
                                                                   depth + 1, match->name)
                                        : CodeResult::Fail();
        if (!value.done())
            return CodeResult::Fail(position + value.count);
        position += value.count;
    } else {
        // An alternative this record does not know is skipped whole.
        SetChoice(kEmpty);
        const std::uint64_t after = position + inner.count;
        const std::int64_t closing =
            text::FindClosingTag(input + after, length - after, element, element_length);
        if (closing < 0)
            return CodeResult::More(length);
        // The extra 3 covers "</" and ">" around the name: a closing tag found at offset 10 for a
        // four-letter element ends at 17.
        position = after + static_cast<std::uint64_t>(closing) + element_length + 3;
    }
    return text::ReadRecordEnd(input, length, position, depth);
}

}  // namespace hvn
