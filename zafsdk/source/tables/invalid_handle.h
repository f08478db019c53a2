// The failure of every lookup of a handle that is not in its table.
#pragma once

#include <stdexcept>

namespace zafsdk {

class XInvalidHandle : public std::runtime_error {
public:
    XInvalidHandle() : std::runtime_error("Invalid handle") {}
};

}  // namespace zafsdk
