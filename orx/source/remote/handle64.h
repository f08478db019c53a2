// The remote handle that stands for an interface pointer on a connection: an unsigned 64-bit
// value that travels as two 32-bit words, low word first.
#pragma once

#include <cstdint>

namespace orx {

using Handle64 = std::uint64_t;

// Names no object: a null interface pointer crosses a connection as this value.
constexpr Handle64 kNullHandle = 0;
// A connection's service handle: calls to it are service calls (they name no stub).
constexpr Handle64 kServiceHandle = 1;

constexpr std::uint32_t HandleLow(Handle64 handle) { return static_cast<std::uint32_t>(handle); }
constexpr std::uint32_t HandleHigh(Handle64 handle)
{
    return static_cast<std::uint32_t>(handle >> 32);
}
constexpr Handle64 MakeHandle(std::uint32_t low, std::uint32_t high)
{
    return (static_cast<Handle64>(high) << 32) | low;
}

}  // namespace orx
