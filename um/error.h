// The errors of the URL-mask library. They are thrown by value and caught by reference as
// um::Error or as std::exception; the library's outer Load and Build calls turn them into small
// integer statuses.
#pragma once

#include <stdexcept>
#include <string>

namespace um {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A count that the compiled forms cannot hold (more than 255 byte children of one trie node).
class OutOfRangeError : public Error {
public:
    OutOfRangeError() : Error("out of range") {}
};

}  // namespace um
