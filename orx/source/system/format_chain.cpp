#include "orx/format_chain.h"

namespace orx::text {

namespace {

// Writes the operands of the entries from `entry` to the end of the list, first operand first,
// and returns how many there were: the index of the slot of the entry before `entry`.
std::size_t WriteFrom(FormatStream& stream, const ChainEntry* entry, const OperandSlot* slots)
{
    if (!entry || !entry->writer)
        return 0;
    const std::size_t index = WriteFrom(stream, entry->next, slots);
    entry->writer(stream, &slots[index]);
    return index + 1;
}

}  // namespace

void WriteFormatChain(FormatStream& stream, const ChainEntry* head, const OperandSlot* slots)
{
    WriteFrom(stream, head, slots);
}

}  // namespace orx::text
