// The reply record of a service call and of the special methods: signed result, handle low word,
// handle high word.
#pragma once

#include <cstdint>

namespace orx {

constexpr std::uint32_t kSpecialReplySize = 12;

}  // namespace orx
