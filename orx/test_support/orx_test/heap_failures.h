// Failure injection and call counting for the C heap. Only in test programs linked with
// orx_inject_heap_failures() (cmake/orx_helpers.cmake), whose own malloc calls go through this
// file: the program's code and the static libraries linked into it, not the shared libraries
// and modules it loads.
#pragma once

namespace orx_test {

// The next malloc of the program returns null.
void FailNextMalloc();

// How many times the program has called malloc so far.
unsigned long MallocCalls();

}  // namespace orx_test
