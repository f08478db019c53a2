// Cloud record lists: a varint count, then each element's binary form. The first elements live
// inside the list object (256 bytes of them), so short lists need no heap buffer.
#pragma once

#include <cstdint>
#include <limits>

#include "aptl/array.h"
#include "hvn/atom.h"
#include "hvn/element_coding.h"
#include "hvn/text_coding.h"

namespace hvn {

// Fixes the parameters of aptl::array in one place and inherits its constructors. It is a
// dependent base of SequenceOF, which is why inherited members are reached through `this->` there.
template <class T>
class array : public aptl::array<T, const T&, aptl::detail::ResizeTraits<1>> {
public:
    using aptl::array<T, const T&, aptl::detail::ResizeTraits<1>>::array;
};

template <class T>
class SequenceOF : public Atom, public array<T> {
public:
    // The list keeps the pointer for building elements later, so the allocator must outlive the
    // list.
    explicit SequenceOF(const ZafAllocator* allocator) : array<T>(allocator), allocator_(allocator) {}
    // The source's allocator, elements and coding state; throws ZAFErrorException.
    SequenceOF(const SequenceOF& other) = default;
    // Emptied first, then the source's elements are copied; throws ZAFErrorException.
    SequenceOF& operator=(const SequenceOF& other);
    ~SequenceOF() override = default;

    CodeResult Encode(WriteCallback writer, void* user_data) const override;
    CodeResult Decode(const void* bytes, std::uint64_t length) override;
    CodeResult WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                        const char* name) const override;
    CodeResult WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                         const char* name) const override;
    // Also destroys every element.
    void ResetCodingState() override;
    const char* TypeName() const override { return "SequenceOF"; }
    virtual CodeResult ReadXml(const char* input, std::uint64_t length, std::int32_t depth,
                               const char* name);

    // Builds the elements that decoding and reading append.
    const ZafAllocator* element_allocator() const { return allocator_; }

private:
    void AppendDefault();

    // Assignment leaves it alone, so a list goes on building elements with the allocator it
    // already had.
    const ZafAllocator* allocator_;
};

template <class T>
SequenceOF<T>& SequenceOF<T>::operator=(const SequenceOF& other)
{
    // Without this test a self-assignment would clear the very elements it is about to copy. The
    // target's coding state is cleared and the source's is not taken over, unlike in the copy
    // constructor; if copying throws, the old elements are already gone.
    if (&other != this) {
        ResetCodingState();
        array<T>::operator=(other);
    }
    return *this;
}

// Builds a default element in aligned stack storage through Coding, which knows whether T wants
// the allocator, then has Append copy it in. The temporary is destroyed on both paths because raw
// storage runs no destructor by itself. Construct stays outside the try: if it throws, there is no
// element to destroy.
template <class T>
void SequenceOF<T>::AppendDefault()
{
    alignas(T) unsigned char room[sizeof(T)];
    Coding<T>::Construct(room, allocator_);
    T& element = *reinterpret_cast<T*>(room);
    try {
        this->Append(element);
    } catch (...) {
        element.~T();
        throw;
    }
    element.~T();
}

template <class T>
CodeResult SequenceOF<T>::Encode(WriteCallback writer, void* user_data) const
{
    // An empty list is just the varint 0; a list of the integers 5 and 7 is the varints 2, 5, 7.
    const CodeResult counted = hvn_varint_encode(this->count(), writer, user_data);
    if (!counted.done())
        return CodeResult::Fail();
    std::uint64_t produced = counted.count;
    for (const T& element : *this) {
        const CodeResult result = Coding<T>::Encode(element, writer, user_data);
        if (!result.done())
            return CodeResult::Fail(produced);
        produced += result.count;
    }
    return CodeResult::Done(produced);
}

template <class T>
CodeResult SequenceOF<T>::Decode(const void* bytes, std::uint64_t length)
{
    if (!bytes)
        return CodeResult::Fail();
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t consumed = 0;
    if (state_.step == 0) {
        std::uint64_t count = 0;
        const CodeResult counted = hvn_varint_decode(&count, input, length);
        if (!counted.done())
            return counted;
        // Cleared only once the count has been read whole, so a count cut short leaves earlier
        // elements in place and the step at 0.
        this->Clear();
        consumed = counted.count;
        state_.step = 1;
        state_.position = 0;
        // The count reserves nothing; elements are appended one at a time while input lasts, so a
        // huge count before little data costs no memory up front.
        state_.remaining = count;
    } else if (state_.step != 1) {
        ClearCodingState();
        return CodeResult::Done(0);
    }
    while (state_.remaining > 0 && consumed < length) {
        // Equal numbers mean no element is half decoded, so a new one is needed. If a list of 3 is
        // cut inside its second element, position is 1, count() is 2 and remaining is 2; the next
        // call skips the append and resumes the element at index 1.
        if (state_.position == this->count())
            AppendDefault();
        T& element = (*this)[this->count() - 1];
        const CodeResult result = Coding<T>::Decode(element, input + consumed, length - consumed);
        consumed += result.count;
        if (!result.done())
            return {result.status, consumed};
        --state_.remaining;
        ++state_.position;
    }
    if (state_.remaining > 0)
        return CodeResult::More(consumed);
    ClearCodingState();
    return CodeResult::Done(consumed);
}

template <class T>
CodeResult SequenceOF<T>::WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                                   const char* name) const
{
    if (!name)
        name = TypeName();
    std::uint64_t produced = 0;
    if (depth >= 1)
        produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("<", name, ">", writer, user_data).count;
    for (const T& element : *this) {
        // A null name makes a record element fall back on its own type name; ReadXml passes null
        // too, so both sides expect the same tag.
        const CodeResult result = Coding<T>::WriteXml(element, writer, user_data, depth + 1, nullptr);
        produced += result.count;
        if (result.status == kCodeFailed)
            return CodeResult::Fail(produced);
    }
    if (this->count() > 0)
        produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("</", name, ">", writer, user_data).count;
    return CodeResult::Done(produced);
}

template <class T>
CodeResult SequenceOF<T>::WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                                    const char* name) const
{
    std::uint64_t produced = 0;
    if (depth >= 1)
        produced += hvn_text_write_indent(depth, writer, user_data).count;
    if (name && *name)
        produced += hvn_text_write_tag("\"", name, "\":", writer, user_data).count;
    produced += hvn_text_write_tag("{", nullptr, nullptr, writer, user_data).count;
    for (const T& element : *this) {
        // The list writes each element's indentation itself and passes depth 0, at which the
        // record writers add none before the element.
        produced += hvn_text_write_indent(depth + 1, writer, user_data).count;
        const CodeResult result = Coding<T>::WriteJson(element, writer, user_data, 0, nullptr);
        produced += result.count;
        if (result.status == kCodeFailed)
            return CodeResult::Fail(produced);
        produced += hvn_text_write_tag(",", nullptr, nullptr, writer, user_data).count;
    }
    if (this->count() > 0)
        produced += hvn_text_write_indent(depth, writer, user_data).count;
    produced += hvn_text_write_tag("}", nullptr, nullptr, writer, user_data).count;
    return CodeResult::Done(produced);
}

template <class T>
void SequenceOF<T>::ResetCodingState()
{
    ClearCodingState();
    this->Clear();
}

template <class T>
CodeResult SequenceOF<T>::ReadXml(const char* input, std::uint64_t length, std::int32_t depth,
                                  const char* name)
{
    const char* found = nullptr;
    std::uint64_t found_length = 0;
    const CodeResult opening =
        text::ReadOpeningTag(input, length, depth, name ? name : TypeName(), &found, &found_length);
    if (!opening.done())
        return opening;
    // Done only after the opening tag has matched, so a mismatch leaves the old elements; a
    // failure further on leaves those read so far.
    this->Clear();
    std::uint64_t position = opening.count;
    std::uint64_t closing = 0;  // where the first closing tag at or after the position starts
    bool closing_known = false;
    // Leaving indentation aside, take a list whose one element is an empty list, both tagged
    // SequenceOF. The outer opening tag ends at 12 and the first closing tag starts at 24, with
    // the inner opening tag before it, so an element is read. That moves the position to 37, past
    // 24, and a new search finds the outer closing tag at 37.
    for (;;) {
        // Searched again only once an element has read past it: that element closed a list of
        // the same name, so the first occurrence ahead is not the list's own.
        if (!closing_known || position > closing) {
            const std::int64_t found_at =
                text::FindClosingTag(input + position, length - position, found, found_length);
            // No progress is kept for a later call, so a retry must present the text from its
            // opening tag again.
            if (found_at < 0)
                return CodeResult::More(length);
            closing = position + static_cast<std::uint64_t>(found_at);
            closing_known = true;
        }
        // What stands before the closing tag is the indentation once the elements are read.
        if (text::IsBlank(input + position, closing - position)) {
            position = closing;
            break;
        }
        AppendDefault();
        T& element = (*this)[this->count() - 1];
        const CodeResult result =
            Coding<T>::ReadXml(element, input + position, length - position, depth + 1, nullptr);
        if (result.status == kCodeFailed)
            return CodeResult::Fail(position);
        if (result.status == kCodeMoreInput)
            return CodeResult::More(length);
        // An element that reads nothing would never reach the closing tag.
        if (result.count == 0)
            return CodeResult::Fail(position);
        position += result.count;
    }
    const CodeResult closed = text::ReadClosingTag(input + position, length - position);
    return {closed.status, position + closed.count};
}

}  // namespace hvn
