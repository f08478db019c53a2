// Writer chains: a trace expression `FormatChain<>{} << a << b` compiles into a static, read-only
// list of {writer, next} entries, one per operand type, linked from the last operand back to the
// first and ended by an entry without a writer. What changes per call is only the array of
// operand slots, filled in the order the operands were written. Nothing is formatted until the
// chain is applied, so a trace site can decide first whether the record is wanted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "orx/format_stream.h"

namespace orx::text {

// One operand: a 32-bit integer by value, a text by its address, a manipulator as it is, any
// other object by address (it lives until the end of the trace expression).
union OperandSlot {
    std::int32_t int32;
    std::uint32_t uint32;
    const void* address;
    IosManipulator manipulator;
};

using ChainWriter = void (*)(FormatStream& stream, const OperandSlot* slot);

struct ChainEntry {
    ChainWriter writer;  // null ends the list
    const ChainEntry* next;
};

// Writes the operands left to right: the list is walked from its head (the last operand) and the
// writers are called from the first operand on, with the slots in array order.
void WriteFormatChain(FormatStream& stream, const ChainEntry* head, const OperandSlot* slots);

namespace detail {

struct ChainEnd {
    static constexpr ChainEntry entry{nullptr, nullptr};
};

template <class Previous, ChainWriter Writer>
struct ChainLink {
    static constexpr ChainEntry entry{Writer, &Previous::entry};
};

// Integers that promote to a 32-bit int (bool, short, unsigned char, ...) travel by value; char
// does not, as it has no writer.
template <class T, bool = std::is_integral_v<T> && !std::is_same_v<T, char>>
struct SlotInteger {
    static constexpr bool value = false;
};

template <class T>
struct SlotInteger<T, true> {
    using Promoted = decltype(+T{});
    static constexpr bool value = std::is_same_v<Promoted, int> || std::is_same_v<Promoted, unsigned>;
    static constexpr bool is_signed = std::is_same_v<Promoted, int>;
};

// Objects: by address, written by whatever operator<<(FormatStream&, const T&) overload applies.
template <class T, class = void>
struct OperandWriter {
    static OperandSlot Slot(const T& operand)
    {
        OperandSlot slot;
        slot.address = std::addressof(operand);
        return slot;
    }
    static void Write(FormatStream& stream, const OperandSlot* slot)
    {
        stream << *static_cast<const T*>(slot->address);
    }
};

template <class T>
struct OperandWriter<T, std::enable_if_t<SlotInteger<T>::value>> {
    static constexpr bool kSigned = SlotInteger<T>::is_signed;

    static OperandSlot Slot(T operand)
    {
        OperandSlot slot;
        if constexpr (kSigned)
            slot.int32 = operand;
        else
            slot.uint32 = operand;
        return slot;
    }
    static void Write(FormatStream& stream, const OperandSlot* slot)
    {
        if constexpr (kSigned)
            stream << slot->int32;
        else
            stream << slot->uint32;
    }
};

struct TextWriter {
    static OperandSlot Slot(const char* text)
    {
        OperandSlot slot;
        slot.address = text;
        return slot;
    }
    static void Write(FormatStream& stream, const OperandSlot* slot)
    {
        stream << static_cast<const char*>(slot->address);
    }
};

template <>
struct OperandWriter<const char*> : TextWriter {};
template <>
struct OperandWriter<char*> : TextWriter {};

template <>
struct OperandWriter<IosManipulator> {
    static OperandSlot Slot(IosManipulator manipulator)
    {
        OperandSlot slot;
        slot.manipulator = manipulator;
        return slot;
    }
    static void Write(FormatStream& stream, const OperandSlot* slot)
    {
        stream << slot->manipulator;
    }
};

}  // namespace detail

// The operands of one trace expression so far; `Link` names the static entry of the last one.
template <class Link = detail::ChainEnd, std::size_t N = 0>
struct FormatChain {
    static const ChainEntry* head() { return &Link::entry; }

    std::array<OperandSlot, N> slots;
};

template <class Link, std::size_t N, class T>
FormatChain<detail::ChainLink<Link, &detail::OperandWriter<std::decay_t<T>>::Write>, N + 1>
operator<<(const FormatChain<Link, N>& chain, T&& operand)
{
    using Writer = detail::OperandWriter<std::decay_t<T>>;
    FormatChain<detail::ChainLink<Link, &Writer::Write>, N + 1> longer;
    for (std::size_t i = 0; i < N; ++i)
        longer.slots[i] = chain.slots[i];
    longer.slots[N] = Writer::Slot(operand);
    return longer;
}

}  // namespace orx::text
