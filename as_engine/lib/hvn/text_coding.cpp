/*
 * Writes numbers, text and raw bytes as XML-like elements or JSON-like values, and reads the
 * XML-like elements back. Writers send their pieces through Emit and add up the lengths
 * themselves, so the same call without a writer yields the size. Readers step over the indentation
 * by its computed size, take the opening tag, then the value, then the closing tag, and report
 * done, more input or failure together with a count. Depth and name therefore have to match
 * between writing and reading. The functions in hvn::text are the tag-level steps, with positions
 * counted from the start of the input they are given.
 */
#include "hvn/text_coding.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

using hvn::CodeResult;
using hvn::WriteCallback;

namespace {

// Numbers are formatted into this many bytes (at most one less of text).
constexpr int kNumberBufferSize = 255;
// One byte of the value buffer is kept for the terminating zero.
constexpr std::uint64_t kMaxElementValue = kHvnTextValueBufferSize - 1;

// The newline stands first so that a write from the start gives a line break with its indentation,
// and a write from the second character gives spaces alone.
constexpr char kIndentation[] = "\n                                                                ";
// The size of the array less the newline and the terminating zero.
constexpr std::uint64_t kIndentationSpaces = sizeof kIndentation - 2;

// Returns 0 without a writer or for empty text, so neither counts as a failure. A negative result
// is the writer's failure, and it is up to the caller to look at it.
std::int64_t Emit(WriteCallback writer, void* user_data, const char* text, std::uint64_t length)
{
    return writer && length > 0 ? writer(text, length, user_data) : 0;
}

// Tab (0x09), line feed (0x0A) and carriage return (0x0D) are left out and go through as they are,
// as do 0x7F and above.
bool IsControlEscaped(unsigned char byte)
{
    return byte <= 0x08 || byte == 0x0B || byte == 0x0C || (byte >= 0x0E && byte <= 0x1F);
}

// The XML-like form of one byte; `buffer` holds at least 7 characters.
std::uint64_t EscapeXml(unsigned char byte, char* buffer)
{
    switch (byte) {
    case '<':
        std::memcpy(buffer, "&lt;", 4);
        return 4;
    case '>':
        std::memcpy(buffer, "&gt;", 4);
        return 4;
    case '&':
        std::memcpy(buffer, "&amp;", 5);
        return 5;
    default:
        // The longest piece is made here: "&#x01;" is six characters, and with the terminating
        // zero snprintf needs all 7.
        if (IsControlEscaped(byte))
            return static_cast<std::uint64_t>(std::snprintf(buffer, 7, "&#x%02X;", byte));
        buffer[0] = static_cast<char>(byte);
        return 1;
    }
}

// The JSON-like form of one byte; `buffer` holds at least 5 characters.
std::uint64_t EscapeJson(unsigned char byte, char* buffer)
{
    // A quote would end the quoted text early, so it becomes \x22. Four characters and the
    // terminating zero fill the 5 bytes allowed.
    if (byte == '"' || IsControlEscaped(byte))
        return static_cast<std::uint64_t>(std::snprintf(buffer, 5, "\\x%02X", byte));
    buffer[0] = static_cast<char>(byte);
    return 1;
}

// Hands each character (or escape) to the writer by itself; a failing write stops the run.
template <class Escape>
CodeResult WriteEscaped(const void* bytes, std::uint64_t length, WriteCallback writer,
                        void* user_data, Escape escape)
{
    const auto* input = static_cast<const unsigned char*>(bytes);
    std::uint64_t produced = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        char piece[8];
        const std::uint64_t size = escape(input[i], piece);
        // The count is raised only after a successful write, so on failure it covers just the
        // pieces the writer accepted. An escape counts with its full written length, 4 for "&lt;".
        if (Emit(writer, user_data, piece, size) < 0)
            return CodeResult::Fail(produced);
        produced += size;
    }
    return CodeResult::Done(produced);
}

std::uint64_t WriteIndentIfNested(std::int32_t depth, WriteCallback writer, void* user_data)
{
    // At depth 0 not even the newline is written, so an outermost element starts at the very
    // beginning of the text.
    return depth >= 1 ? hvn_text_write_indent(depth, writer, user_data).count : 0;
}

std::uint64_t WriteJsonKey(const char* name, WriteCallback writer, void* user_data)
{
    // A null or empty name means a value without a key, as for a list element.
    return name && *name ? hvn_text_write_tag("\"", name, "\":", writer, user_data).count : 0;
}

// The format must fit Value exactly, because snprintf takes the value as a variable argument and
// cannot convert it.
template <class Value>
CodeResult WriteNumber(const char* format, Value value, WriteCallback writer, void* user_data,
                       std::int32_t depth, const char* name, bool json)
{
    char text[kNumberBufferSize];
    // snprintf returns the length the full text would have had, even when it cuts it. For 1e300
    // that is 308, and the limit below brings it down to the 254 characters really in the buffer.
    // A formatting error becomes an empty value.
    const int formatted = std::snprintf(text, sizeof text, format, value);
    const std::uint64_t length =
        formatted < 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(formatted), sizeof text - 1);
    return json ? hvn_json_write_element(text, length, writer, user_data, depth, name)
                : hvn_text_write_element(text, length, writer, user_data, depth, name);
}

template <class Value>
CodeResult ReadNumber(const char* format, Value* value, const char* input, std::uint64_t length,
                      std::int32_t depth, const char* name)
{
    char text[kHvnTextValueBufferSize];
    std::uint64_t text_length = 0;
    const CodeResult result = hvn_text_read_element(input, length, depth, text, &text_length, name);
    // Incomplete or wrong elements leave here before the caller's value is touched; only a done
    // result guarantees that text holds the whole value.
    if (!result.done())
        return result;
    // The number is converted into a local first. For "abc" sscanf converts nothing, the read
    // fails and the caller keeps the old value.
    Value read{};
    if (std::sscanf(text, format, &read) != 1)
        return CodeResult::Fail(result.count);
    *value = read;
    return result;
}

}  // namespace

// Null pieces are skipped, which lets callers use one or two pieces. Each non-empty piece is a
// separate writer call. The count is the sum of the piece lengths; the writer's result plays no
// part in it.
CodeResult hvn_text_write_tag(const char* first, const char* second, const char* third,
                              WriteCallback writer, void* user_data)
{
    std::uint64_t produced = 0;
    for (const char* text : {first, second, third}) {
        if (!text)
            continue;
        const std::uint64_t length = std::strlen(text);
        Emit(writer, user_data, text, length);
        produced += length;
    }
    return CodeResult::Done(produced);
}

// One newline plus four spaces per level: depth 2 gives 9. Zero or a negative depth gives 1, the
// newline alone. Readers skip by this same number, so it must stay in step with
// hvn_text_write_indent.
std::uint64_t hvn_text_indent_size(std::int32_t depth)
{
    return depth > 0 ? 4 * static_cast<std::uint64_t>(depth) + 1 : 1;
}

CodeResult hvn_text_write_indent(std::int32_t depth, WriteCallback writer, void* user_data)
{
    const std::uint64_t size = hvn_text_indent_size(depth);
    std::uint64_t spaces = size - 1;
    std::uint64_t piece = std::min(spaces, kIndentationSpaces);
    // The first write carries the newline and as many spaces as the constant holds.
    Emit(writer, user_data, kIndentation, piece + 1);
    // Deeper levels repeat runs of spaces from behind the newline. The subtraction uses the piece
    // just written, so the loop ends exactly at zero.
    for (spaces -= piece; spaces > 0; spaces -= piece) {
        piece = std::min(spaces, kIndentationSpaces);
        Emit(writer, user_data, kIndentation + 1, piece);
    }
    return CodeResult::Done(size);
}

// The opening characters are stepped over by length and not compared. With "<" and ">" the input
// "<ab>x" gives a name starting at offset 1 and a count of 4, just past the '>'. The name points
// into the input and has no terminating zero.
CodeResult hvn_text_match_tag(const char* opening, const char** name, const char* closing,
                              const char* input, std::uint64_t length)
{
    if (!input)
        return CodeResult::Fail();
    const std::uint64_t skip = std::strlen(opening);
    // Input that is no longer than the opening part cannot hold the closing part yet, so more is
    // requested.
    if (length <= skip)
        return CodeResult::More(length);
    const std::string_view text(input, length);
    const std::size_t end = text.find(closing, skip);
    // The end may still arrive, so this is a request for more input and not a failure.
    if (end == std::string_view::npos)
        return CodeResult::More(length);
    if (name)
        *name = input + skip;
    return CodeResult::Done(end + std::strlen(closing));
}

// The value goes out exactly as given, without escapes, so it has to be free of markup characters
// already; formatted numbers are.
CodeResult hvn_text_write_element(const char* value, std::uint64_t value_length, WriteCallback writer,
                                  void* user_data, std::int32_t depth, const char* name)
{
    std::uint64_t produced = WriteIndentIfNested(depth, writer, user_data);
    produced += hvn_text_write_tag("<", name, ">", writer, user_data).count;
    Emit(writer, user_data, value, value_length);
    produced += value_length;
    produced += hvn_text_write_tag("</", name, ">", writer, user_data).count;
    return CodeResult::Done(produced);
}

// Quotes around a text value and the comma after it are not added here; a caller that wants them
// has to supply them.
CodeResult hvn_json_write_element(const char* value, std::uint64_t value_length, WriteCallback writer,
                                  void* user_data, std::int32_t depth, const char* name)
{
    std::uint64_t produced = WriteIndentIfNested(depth, writer, user_data);
    produced += WriteJsonKey(name, writer, user_data);
    Emit(writer, user_data, value, value_length);
    return CodeResult::Done(produced + value_length);
}

// The buffer must hold kHvnTextValueBufferSize bytes. For "<uint64-t>42</uint64-t>" the opening
// tag takes 10, the '<' is found at 12, the value is the 2 characters between, and the closing
// tag's 11 bring the count to 23.
CodeResult hvn_text_read_element(const char* input, std::uint64_t length, std::int32_t depth,
                                 char* buffer, std::uint64_t* value_length, const char* name)
{
    const char* found = nullptr;
    std::uint64_t found_length = 0;
    const CodeResult opening = hvn::text::ReadOpeningTag(input, length, depth, name, &found, &found_length);
    if (!opening.done())
        return opening;
    const std::uint64_t start = opening.count;
    const void* less = std::memchr(input + start, '<', length - start);
    // Without a '<' the value is taken to run to the end of the input for now.
    const std::uint64_t end = less ? static_cast<std::uint64_t>(static_cast<const char*>(less) - input) : length;
    // This has to come before the copy, since it keeps the copy and its terminating zero inside
    // the buffer. It also applies when no '<' has arrived: a value already too long fails, because
    // more input could not shorten it.
    if (end - start > kMaxElementValue)
        return CodeResult::Fail(start);
    std::memcpy(buffer, input + start, end - start);
    buffer[end - start] = '\0';
    *value_length = end - start;
    // The buffer and length are already filled here, but the value may be only its first part, so
    // callers must wait for a done result.
    if (!less)
        return CodeResult::More(length);
    const CodeResult closing = hvn::text::ReadClosingTag(input + end, length - end);
    // The closing tag was counted from its own start, so the offset of the value's end is added.
    return {closing.status, end + closing.count};
}

CodeResult hvn_text_encode_uint64(std::uint64_t value, WriteCallback writer, void* user_data,
                                  std::int32_t depth, const char* name)
{
    // The fallback tag is the same text as in hvn_text_decode_uint64, so a number written without
    // a name is also found without one.
    return WriteNumber("%" PRIu64, value, writer, user_data, depth, name ? name : "uint64-t", false);
}

CodeResult hvn_text_decode_uint64(std::uint64_t* value, const char* input, std::uint64_t length,
                                  std::int32_t depth, const char* name)
{
    return ReadNumber("%" SCNu64, value, input, length, depth, name ? name : "uint64-t");
}

CodeResult hvn_text_encode_uint64_value(std::uint64_t value, WriteCallback writer, void* user_data,
                                        std::int32_t depth, const char* name)
{
    // The name is passed on even when null, which leaves out the key; a type name would be wrong
    // as a default here.
    return WriteNumber("%" PRIu64, value, writer, user_data, depth, name, true);
}

CodeResult hvn_text_encode_double(double value, WriteCallback writer, void* user_data,
                                  std::int32_t depth, const char* name)
{
    // Six decimals are written, so 1.5 becomes 1.500000 and finer digits are lost to a later read.
    return WriteNumber("%.6f", value, writer, user_data, depth, name ? name : "double", false);
}

CodeResult hvn_text_decode_double(double* value, const char* input, std::uint64_t length,
                                  std::int32_t depth, const char* name)
{
    return ReadNumber("%lf", value, input, length, depth, name ? name : "double");
}

CodeResult hvn_json_encode_double(double value, WriteCallback writer, void* user_data,
                                  std::int32_t depth, const char* name)
{
    // Without a precision %f also prints six decimals, so both forms show the same digits.
    return WriteNumber("%f", value, writer, user_data, depth, name, true);
}

// The length is explicit, so zero bytes are part of the data and come out as "&#x00;".
CodeResult hvn_text_encode_raw(const void* bytes, std::uint64_t length, WriteCallback writer,
                               void* user_data, std::int32_t depth, const char* name)
{
    if (!name)
        name = "raw";
    std::uint64_t produced = WriteIndentIfNested(depth, writer, user_data);
    produced += hvn_text_write_tag("<", name, ">", writer, user_data).count;
    const CodeResult body = WriteEscaped(bytes, length, writer, user_data, EscapeXml);
    produced += body.count;
    // After a failed character the closing tag is not attempted. The count holds the indentation,
    // the opening tag and the characters before the failure.
    if (!body.done())
        return CodeResult::Fail(produced);
    produced += hvn_text_write_tag("</", name, ">", writer, user_data).count;
    return CodeResult::Done(produced);
}

CodeResult hvn_text_encode_notsupported(const void*, WriteCallback writer, void* user_data,
                                        std::int32_t depth, const char* name)
{
    // The quotes belong to the value because hvn_json_write_element adds none. The bytes parameter
    // has no name since the output does not depend on it.
    static constexpr char kValue[] = "\"notsupported\"";
    return hvn_json_write_element(kValue, sizeof kValue - 1, writer, user_data, depth, name);
}

CodeResult hvn_json_encode_text(const void* bytes, std::uint64_t length, WriteCallback writer,
                                void* user_data, std::int32_t depth, const char* name)
{
    std::uint64_t produced = WriteIndentIfNested(depth, writer, user_data);
    produced += WriteJsonKey(name, writer, user_data);
    // The quotes go through the tag writer as a single piece, with the two other pieces null. They
    // stay outside WriteEscaped, which would turn them into \x22.
    produced += hvn_text_write_tag("\"", nullptr, nullptr, writer, user_data).count;
    const CodeResult body = WriteEscaped(bytes, length, writer, user_data, EscapeJson);
    produced += body.count;
    if (!body.done())
        return CodeResult::Fail(produced);
    produced += hvn_text_write_tag("\"", nullptr, nullptr, writer, user_data).count;
    return CodeResult::Done(produced);
}

namespace hvn {

CodeResult Int64::WriteText(std::int64_t value, WriteCallback writer, void* user_data,
                            std::int32_t depth, const char* name)
{
    // The signed type has its own fallback tag, "int64-t", shared with ReadText, so a nameless
    // signed element is not taken for an unsigned one.
    return WriteNumber("%" PRId64, value, writer, user_data, depth, name ? name : "int64-t", false);
}

CodeResult Int64::ReadText(std::int64_t* value, const char* input, std::uint64_t length,
                           std::int32_t depth, const char* name)
{
    return ReadNumber("%" SCNd64, value, input, length, depth, name ? name : "int64-t");
}

CodeResult Int64::WriteJson(std::int64_t value, WriteCallback writer, void* user_data,
                            std::int32_t depth, const char* name)
{
    return WriteNumber("%" PRId64, value, writer, user_data, depth, name, true);
}

namespace text {

// Both out-parameters may be null when the caller only wants the tag checked. On success the count
// includes the indentation and points at the first character of the content.
CodeResult ReadOpeningTag(const char* input, std::uint64_t length, std::int32_t depth,
                          const char* expected, const char** name, std::uint64_t* name_length)
{
    if (!input)
        return CodeResult::Fail();
    const char* found = nullptr;
    std::uint64_t found_length = 0;
    // Locals stand in for omitted out-parameters, so the code below can write through both
    // pointers without asking again.
    if (!name)
        name = &found;
    if (!name_length)
        name_length = &found_length;
    // The indentation is not examined.
    const std::uint64_t skip = depth >= 1 ? hvn_text_indent_size(depth) : 0;
    // The indentation and at least one more character must be present before the tag can be looked
    // at.
    if (length <= skip)
        return CodeResult::More(length);
    // The count of a match includes '<' and '>', hence the 2 taken off for the name: "<flag>"
    // counts 6 and gives length 4.
    const CodeResult tag = hvn_text_match_tag("<", name, ">", input + skip, length - skip);
    if (!tag.done())
        return {tag.status, skip + tag.count};
    *name_length = tag.count - 2;
    const std::uint64_t expected_length = expected ? std::strlen(expected) : 0;
    // Only the first expected_length characters are compared, so a longer name with the expected
    // beginning passes: "StringLonger" is accepted for "String". The length test comes first and
    // keeps the comparison inside the name.
    if (*name_length < expected_length || std::memcmp(*name, expected, expected_length) != 0)
        return CodeResult::Fail(skip + tag.count);
    return CodeResult::Done(skip + tag.count);
}

// The name in the tag is neither returned nor compared; the match simply ends behind the next '>'.
CodeResult ReadClosingTag(const char* input, std::uint64_t length)
{
    return hvn_text_match_tag("</", nullptr, ">", input, length);
}

// The position is where the last field ended and must not exceed length, since the differences
// below are unsigned. The returned count is measured from the start of the input, not from
// position.
CodeResult ReadRecordEnd(const char* input, std::uint64_t length, std::uint64_t position,
                         std::int32_t depth)
{
    // At depth 0 nothing is skipped. A newline before the closing tag is still passed over,
    // because the search in ReadClosingTag runs on to the '>'.
    if (depth >= 1) {
        const std::uint64_t indentation = hvn_text_indent_size(depth);
        if (length - position <= indentation)
            return CodeResult::More(length);
        position += indentation;
    }
    const CodeResult closed = ReadClosingTag(input + position, length - position);
    return {closed.status, position + closed.count};
}

// Gives the offset of the "</" itself, not of what follows the tag, or -1 if the tag is not there.
// The first match is returned.
std::int64_t FindClosingTag(const char* input, std::uint64_t length, const char* name,
                            std::uint64_t name_length)
{
    const std::string_view text(input, length);
    const std::string_view wanted(name, name_length);
    for (std::size_t at = text.find("</"); at != std::string_view::npos; at = text.find("</", at + 1)) {
        const std::string_view rest = text.substr(at + 2);
        // The name must be followed directly by '>', so looking for "first" does not stop at
        // "</firstborn>". The size test makes sure that the character behind the name exists
        // before it is read.
        if (rest.size() > name_length && rest.substr(0, name_length) == wanted && rest[name_length] == '>')
            return static_cast<std::int64_t>(at);
    }
    return -1;
}

// Empty input counts as blank, and only space, tab, line feed and carriage return are accepted.
bool IsBlank(const char* input, std::uint64_t length)
{
    for (std::uint64_t i = 0; i < length; ++i) {
        const char c = input[i];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return false;
    }
    return true;
}

}  // namespace text

}  // namespace hvn
