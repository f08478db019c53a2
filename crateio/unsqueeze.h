// The reader of the squeeze container: one container in memory to the content of its single
// file record.
#pragma once

#include <cstdint>

#include "orx/itracer.h"
#include "orx/result_codes.h"
#include "orx/vector.h"

namespace crateio {

using ByteVector = orx::vector_t<std::uint8_t>;

// sOk with the content in `output` (its old block released); sFalse when `input` is not a
// container this reader accepts, with the reason traced at level 300 through `tracer` (may be
// null) and `output` untouched. Bytes after the packed data are cut off `input` once the
// header's sizes are checked, whatever follows. Throws std::bad_alloc when the unpacked data
// cannot be held.
orx::result_t Unsqueeze(ByteVector& input, ByteVector& output, orx::ITracer* tracer);

}  // namespace crateio
