// Reference counts that another thread may take to zero at any moment. A count that reached zero
// stays there: the object it counts is being destroyed, or what it guards is gone, so an add must
// not bring it back (a lock racing the last release), and a release too many must not wrap it
// round. Both steps are one compare-and-swap loop that gives up on zero.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace orx {

namespace detail {

inline std::optional<std::uint32_t> StepReferenceCountUnlessZero(std::atomic<std::uint32_t>& count,
                                                                 bool add) noexcept
{
    std::uint32_t found = count.load();
    do {
        if (found == 0)
            return std::nullopt;
    } while (!count.compare_exchange_weak(found, add ? found + 1 : found - 1));
    return add ? found + 1 : found - 1;
}

}  // namespace detail

// Adds one reference unless the count is zero: the count after the add, nothing when it was zero.
inline std::optional<std::uint32_t> AddReferenceUnlessZero(std::atomic<std::uint32_t>& count) noexcept
{
    return detail::StepReferenceCountUnlessZero(count, true);
}

// Takes one reference unless the count is zero: the count after the release (0 for the last
// one), nothing when it was zero already.
inline std::optional<std::uint32_t> ReleaseReferenceUnlessZero(
    std::atomic<std::uint32_t>& count) noexcept
{
    return detail::StepReferenceCountUnlessZero(count, false);
}

}  // namespace orx
