/*
 * Supplies the base behaviour of a record without content: the binary operations succeed with zero
 * bytes, the text forms are an empty element and an empty string, and a reset zeroes the decoding
 * state.
 */
#include "hvn/atom.h"

#include "hvn/text_coding.h"

namespace hvn {

Atom::~Atom() = default;

CodeResult Atom::Encode(WriteCallback, void*) const
{
    return CodeResult::Done(0);
}

CodeResult Atom::Decode(const void*, std::uint64_t)
{
    // Consumes nothing, even when input is present, and leaves the coding state alone.
    return CodeResult::Done(0);
}

CodeResult Atom::WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                          const char* name) const
{
    std::uint64_t produced = depth >= 1 ? hvn_text_write_indent(depth, writer, user_data).count : 0;
    produced += hvn_text_write_tag("<", name ? name : TypeName(), "/>", writer, user_data).count;
    return CodeResult::Done(produced);
}

CodeResult Atom::WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                           const char* name) const
{
    return hvn_json_write_element("\"\"", 2, writer, user_data, depth, name);
}

void Atom::ResetCodingState()
{
    ClearCodingState();
}

const char* Atom::TypeName() const
{
    return "Atom";
}

}  // namespace hvn
