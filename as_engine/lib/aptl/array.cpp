/*
 * Logs the array template's failed index checks; the accessors themselves throw.
 */
#include "aptl/array.h"

namespace aptl::detail {

void LogIndexOutOfRange(int line)
{
    log_error("ZAF_FALSE_CONDITION_INDICATION at %s:%d, condition: nindex < ncount && nindex >= 0",
              kArraySource, line);
}

}  // namespace aptl::detail
