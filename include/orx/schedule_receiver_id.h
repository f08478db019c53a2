// The 16-byte id under which a receiver is attached to the scheduler.
#pragma once

#include <cstdint>
#include <cstring>

namespace orx {

// Compared as a byte string.
struct ScheduleReceiverId {
    std::uint8_t bytes[16];

    friend bool operator==(const ScheduleReceiverId& a, const ScheduleReceiverId& b)
    {
        return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
    }
    friend bool operator!=(const ScheduleReceiverId& a, const ScheduleReceiverId& b)
    {
        return !(a == b);
    }
    friend bool operator<(const ScheduleReceiverId& a, const ScheduleReceiverId& b)
    {
        return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) < 0;
    }
};

static_assert(sizeof(ScheduleReceiverId) == 16);

}  // namespace orx
