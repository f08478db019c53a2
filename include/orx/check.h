#pragma once

#include <cstdint>

#include "orx/exception.h"

namespace orx {

// A failed argument check: throws CheckFailedException from the fixed position `source`, `line`,
// which the failure mapping returns as eUnknownException.
inline void Check(bool holds, const char* source, std::int32_t line)
{
    if (!holds)
        throw CheckFailedException(source, line);
}

}  // namespace orx
