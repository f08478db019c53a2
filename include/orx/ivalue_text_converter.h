// A caller's replacement for a storage's own text conversion of one value.
#pragma once

#include <cstdint>

#include "orx/result_codes.h"

namespace orx {

class Variant;

// Not an IObject: its table holds exactly these two operations, in this order.
class IValueTextConverter {
public:
    // Writes the value's zero-terminated text into `buffer`; *size is the capacity on entry.
    // eBufferTooSmall with *size set to the bytes needed (terminator included) asks for a larger
    // buffer.
    virtual result_t ToText(const Variant* value, char* buffer, std::uint32_t* size) = 0;
    // Converts the stored text (`length` bytes) into `value`; the storage returns the result as
    // it stands.
    virtual result_t FromText(const char* text, std::uint32_t length, Variant* value) = 0;

protected:
    IValueTextConverter() = default;
    IValueTextConverter(const IValueTextConverter&) = default;
    IValueTextConverter& operator=(const IValueTextConverter&) = default;
    ~IValueTextConverter() = default;
};

}  // namespace orx
