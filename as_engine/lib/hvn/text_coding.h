// The element functions of the text forms of cloud records: an XML-like form (written and read)
// and a JSON-like form (written only). Every writer counts the characters it produces; depth
// counts nesting levels, and an indentation is a line feed followed by four spaces per level.
#pragma once

#include <cstdint>

#include "hvn/code_result.h"

constexpr std::uint64_t kHvnTextValueBufferSize = 256;

// Writes the three texts one after the other (a null text writes nothing).
hvn::CodeResult hvn_text_write_tag(const char* first, const char* second, const char* third,
                                   hvn::WriteCallback writer, void* user_data);
hvn::CodeResult hvn_text_write_indent(std::int32_t depth, hvn::WriteCallback writer, void* user_data);
std::uint64_t hvn_text_indent_size(std::int32_t depth);
// Steps over as many characters as `opening` has (not examined) and finds the next character of
// `closing` ('>'); `name` points at what lies between. The count runs through the closing text.
hvn::CodeResult hvn_text_match_tag(const char* opening, const char** name, const char* closing,
                                   const char* input, std::uint64_t length);

// One XML-like leaf element: indentation when depth >= 1, "<name>", the value, "</name>".
hvn::CodeResult hvn_text_write_element(const char* value, std::uint64_t value_length,
                                       hvn::WriteCallback writer, void* user_data,
                                       std::int32_t depth, const char* name);
// One JSON-like element: indentation when depth >= 1, "\"name\":" when a name is given, the value.
hvn::CodeResult hvn_json_write_element(const char* value, std::uint64_t value_length,
                                       hvn::WriteCallback writer, void* user_data,
                                       std::int32_t depth, const char* name);
// Reads one XML-like element's text (up to the next '<', at most 255 characters) into `buffer`
// (kHvnTextValueBufferSize bytes), zero-terminated.
hvn::CodeResult hvn_text_read_element(const char* input, std::uint64_t length, std::int32_t depth,
                                      char* buffer, std::uint64_t* value_length, const char* name);

hvn::CodeResult hvn_text_encode_uint64(std::uint64_t value, hvn::WriteCallback writer,
                                       void* user_data, std::int32_t depth, const char* name);
hvn::CodeResult hvn_text_decode_uint64(std::uint64_t* value, const char* input, std::uint64_t length,
                                       std::int32_t depth, const char* name);
hvn::CodeResult hvn_text_encode_uint64_value(std::uint64_t value, hvn::WriteCallback writer,
                                             void* user_data, std::int32_t depth, const char* name);
hvn::CodeResult hvn_text_encode_double(double value, hvn::WriteCallback writer, void* user_data,
                                       std::int32_t depth, const char* name);
hvn::CodeResult hvn_text_decode_double(double* value, const char* input, std::uint64_t length,
                                       std::int32_t depth, const char* name);
hvn::CodeResult hvn_json_encode_double(double value, hvn::WriteCallback writer, void* user_data,
                                       std::int32_t depth, const char* name);

// XML-like element of bytes with character escapes (default name "raw"); each character or
// escape goes to the writer by itself, and a failing write stops the element.
hvn::CodeResult hvn_text_encode_raw(const void* bytes, std::uint64_t length, hvn::WriteCallback writer,
                                    void* user_data, std::int32_t depth, const char* name);
// JSON-like element whose value is "notsupported" in double quotes.
hvn::CodeResult hvn_text_encode_notsupported(const void* ignored, hvn::WriteCallback writer,
                                             void* user_data, std::int32_t depth, const char* name);
// JSON-like element of a text in double quotes with escapes; each character or escape goes to
// the writer by itself, and a failing write stops the element.
hvn::CodeResult hvn_json_encode_text(const void* bytes, std::uint64_t length, hvn::WriteCallback writer,
                                     void* user_data, std::int32_t depth, const char* name);

namespace hvn {

// The text forms of signed 64-bit integers (default name "int64-t").
struct Int64 {
    static CodeResult WriteText(std::int64_t value, WriteCallback writer, void* user_data,
                                std::int32_t depth, const char* name);
    static CodeResult ReadText(std::int64_t* value, const char* input, std::uint64_t length,
                               std::int32_t depth, const char* name);
    static CodeResult WriteJson(std::int64_t value, WriteCallback writer, void* user_data,
                                std::int32_t depth, const char* name);
};

// Pieces shared by the readers of strings, lists and records.
namespace text {

// Skips the indentation of the depth and reads an opening tag whose name must begin with
// `expected`. `name`/`name_length`, when given, receive the name found.
CodeResult ReadOpeningTag(const char* input, std::uint64_t length, std::int32_t depth,
                          const char* expected, const char** name = nullptr,
                          std::uint64_t* name_length = nullptr);
// Reads a closing tag ("</", anything, ">"); its name is not compared.
CodeResult ReadClosingTag(const char* input, std::uint64_t length);
// The end of a record whose content ends at `position`: the indentation of its depth (not
// examined) and its closing tag. The count runs from the start of the input.
CodeResult ReadRecordEnd(const char* input, std::uint64_t length, std::uint64_t position,
                         std::int32_t depth);
// The offset of "</" name ">" in the input, or -1.
std::int64_t FindClosingTag(const char* input, std::uint64_t length, const char* name,
                            std::uint64_t name_length);
// True when the input holds only blanks, tabs, line feeds and carriage returns.
bool IsBlank(const char* input, std::uint64_t length);

}  // namespace text

}  // namespace hvn
