// The recorder that the stand-in libraries and the binding probe report to: the test program
// exports it, and they find it by name.
#pragma once

#include <string>
#include <vector>

namespace netloom_test {

// Everything reported since the last call, in order; clears the record.
std::vector<std::string> TakeBindingEvents();

}  // namespace netloom_test
