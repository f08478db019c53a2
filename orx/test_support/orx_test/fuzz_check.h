// A fuzz target's own oracle: a condition that holds for every input, or the program ends at
// once, which libFuzzer (and the corpus replay under ctest) reports as a finding with the input.
#pragma once

#include <cstdlib>

namespace orx_test {

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace orx_test
