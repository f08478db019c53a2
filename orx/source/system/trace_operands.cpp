#include "orx/trace_operands.h"

#include <cinttypes>

#include "orx/format_to_buffer.h"

namespace orx {

text::FormatStream& operator<<(text::FormatStream& stream, const AddressText& address)
{
    char text[2 + 2 * sizeof(void*) + 1];
    detail::FormatToBuffer(text, sizeof text, "0x%" PRIxPTR,
                           reinterpret_cast<std::uintptr_t>(address.address));
    return stream << static_cast<const char*>(text);
}

text::FormatStream& operator<<(text::FormatStream& stream, const PaddedHexId& id)
{
    char text[11];
    detail::FormatToBuffer(text, sizeof text, "0x%08x", id.value);
    return stream << static_cast<const char*>(text);
}

}  // namespace orx
