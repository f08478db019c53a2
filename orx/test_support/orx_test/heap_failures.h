// Failure injection for the C heap. Only in test programs linked with orx_inject_heap_failures()
// (cmake/orx_helpers.cmake), whose own malloc calls go through this file.
#pragma once

namespace orx_test {

// The next malloc of the program returns null.
void FailNextMalloc();

}  // namespace orx_test
