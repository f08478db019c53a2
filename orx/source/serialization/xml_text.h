// The XML storage's texts: the mapping of caller names to element and attribute names, its
// per-unit UTF-8 form of UTF-16 text, and the text form of every value type.
#pragma once

#include <cstdint>
#include <string>

#include "orx/basic_string.h"
#include "orx/result_codes.h"

namespace orx {

class Variant;

namespace xml {

// Source name of the storage's exceptions.
inline constexpr const char* kSource = "xml_storage";

// The stored form of a node or value name: unchanged when it begins with a letter, else "item_"
// and the name. A byte other than a letter, a digit, '_', '-', '.', ':' or one of 0x80 or more
// throws InvalidArgumentException (eInvalidArg, "Invalid character in xml tag name").
std::string MapName(const char* name);

// UTF-16 to UTF-8 one unit at a time (a surrogate pair becomes two three-byte sequences).
std::string EncodeUtf8(const char16_t* begin, const char16_t* end);
// UTF-8 to UTF-16; one- to three-byte sequences only, anything else becomes "?".
string_t DecodeUtf8(const char* text, std::size_t length);

// The text of a value without a converter: eUnspecifiedError for a tag without a text form,
// eInvalidArg for 8-bit text that the current locale cannot decode.
result_t ValueToText(const Variant& value, std::string* text);

// Reads a zero-terminated text into the Variant's type; a tag without a text form reads
// nothing and gives sOk. eInvalidType when the text does not convert (the Variant unchanged).
result_t TextToValue(const char* text, Variant& value);

}  // namespace xml
}  // namespace orx
