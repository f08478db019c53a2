// The reply record of a service call and of the special methods: signed result, handle low word,
// handle high word.
#pragma once

#include <cstdint>

#include "handle64.h"
#include "orx/result_codes.h"
#include "orx/vector.h"

namespace orx {

constexpr std::uint32_t kSpecialReplySize = 12;

// `reply` becomes the record of `result` and `handle`; a failure to grow it is its code.
result_t SetSpecialReply(vector_t<std::uint8_t>* reply, result_t result, Handle64 handle);

}  // namespace orx
