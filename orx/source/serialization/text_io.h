// The character input of the text storage's reader and the character output of its printer.
#pragma once

#include <cstdint>
#include <string_view>

#include "orx/basic_string.h"
#include "orx/result_codes.h"

namespace orx {

class IIO;

// Characters from a stream, from its current position on, through a 512-byte buffer refilled
// by one Read whenever it is used up; it never seeks. A Read of 0 bytes is the end. A Read
// failure is the result of the operation that needed more input (Expect gives eUnexpected).
class TextInput {
public:
    static constexpr std::uint32_t kBufferSize = 512;

    // Holds one reference on the stream.
    explicit TextInput(IIO& stream);
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;
    ~TextInput();

    // The next character, consumed; eInvalidState at the end.
    result_t GetChar(char* c);
    // The next character, left in place; eInvalidState at the end.
    result_t PeekChar(char* c);
    // Consumes characters while they belong to `set`; the end is no error.
    result_t SkipChars(std::string_view set);
    // Appends the characters before the first one of `set` to `out`; with `include` that
    // character is appended and consumed too, else it stays next. A backslash protects a
    // backslash or a double quote behind it from being taken as a stop. sFalse when the input
    // ends first (everything read is appended).
    result_t ReadUntil(string8_t& out, bool include, std::string_view set);
    // Consumes exactly `text`; anything else, the end or a failed Read gives eUnexpected.
    result_t Expect(std::string_view text);

private:
    // sOk with a character at the cursor, sFalse at the end, or the Read failure.
    result_t Fill();

    IIO& stream_;
    char buffer_[kBufferSize];
    std::uint32_t cursor_ = 0;
    std::uint32_t filled_ = 0;
    bool ended_ = false;
};

// Characters appended to an 8-bit string; running out of memory throws.
class TextOutput {
public:
    explicit TextOutput(string8_t& text) : text_(text) {}
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    void PutChar(char c) { text_.push_back(c); }
    void PutRepeated(std::uint32_t count, char c) { text_.append(count, c); }
    void PutText(std::string_view text) { text_.append(text.data(), text.size()); }

private:
    string8_t& text_;
};

}  // namespace orx
