/*
 * Hands out a stream's characters from a block buffer, singly, by set or up to a stop character.
 * Fill alone calls Read, and the other operations reach the stream through it. The unread
 * characters are those from cursor_ up to filled_, so a refill happens only when the two meet.
 */
#include "text_io.h"

#include <algorithm>

#include "orx/iio.h"

namespace orx {

TextInput::TextInput(IIO& stream) : stream_(stream) { stream_.AddRef(); }

TextInput::~TextInput() { stream_.Release(); }

result_t TextInput::Fill()
{
    if (cursor_ < filled_)
        return sOk;
    // The end is remembered, so the stream is not read again after a Read of 0 bytes; a failed
    // Read sets no flag and is tried again on the next call.
    if (ended_)
        return sFalse;
    std::uint32_t read = 0;
    const result_t result = stream_.Read(buffer_, kBufferSize, &read);
    if (Failed(result))
        return result;
    cursor_ = 0;
    // A stream that claims more than it was asked for is not believed beyond the buffer.
    filled_ = std::min(read, kBufferSize);
    if (filled_ == 0) {
        ended_ = true;
        return sFalse;
    }
    return sOk;
}

result_t TextInput::GetChar(char* c)
{
    const result_t result = PeekChar(c);
    if (result == sOk)
        ++cursor_;
    return result;
}

result_t TextInput::PeekChar(char* c)
{
    const result_t filled = Fill();
    if (filled != sOk)
        return Failed(filled) ? filled : eInvalidState;
    *c = buffer_[cursor_];
    return sOk;
}

result_t TextInput::SkipChars(std::string_view set)
{
    for (;;) {
        const result_t filled = Fill();
        if (filled != sOk)
            return Failed(filled) ? filled : sOk;
        while (cursor_ < filled_ && set.find(buffer_[cursor_]) != std::string_view::npos)
            ++cursor_;
        if (cursor_ < filled_)
            return sOk;
    }
}

result_t TextInput::ReadUntil(string8_t& out, bool include, std::string_view set)
{
    // Kept outside the loop so that a backslash ending one block still protects the first
    // character of the next.
    bool escaped = false;
    for (;;) {
        const result_t filled = Fill();
        if (filled != sOk)
            return filled;
        const std::uint32_t start = cursor_;
        while (cursor_ < filled_) {
            const char c = buffer_[cursor_];
            const bool is_protected = escaped && (c == '\\' || c == '"');
            if (!is_protected && set.find(c) != std::string_view::npos) {
                if (include)
                    ++cursor_;
                out.append(buffer_ + start, cursor_ - start);
                return sOk;
            }
            // A protected backslash protects nothing itself: with a quote as the stop, \" is
            // passed over, but in \\" the quote stops the read.
            escaped = c == '\\' && !is_protected;
            ++cursor_;
        }
        out.append(buffer_ + start, cursor_ - start);
    }
}

result_t TextInput::Expect(std::string_view text)
{
    // Characters read before a mismatch, and the mismatching one, stay consumed.
    for (const char wanted : text) {
        char c = 0;
        if (GetChar(&c) != sOk || c != wanted)
            return eUnexpected;
    }
    return sOk;
}

}  // namespace orx
