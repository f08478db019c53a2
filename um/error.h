// The errors of the URL-mask library. They are thrown by value and caught by reference as
// um::Error or as std::exception; the library's outer Load and Build calls turn them into small
// integer statuses.
#pragma once

#include <cstdint>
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

namespace db {

// A database file that cannot be loaded, or a database that cannot be built. The details of
// codes 1 and 2 go to the trace; only code 4 has a message.
class Error : public um::Error {
public:
    enum Code : std::uint32_t {
        WrongMagicOrVersion = 1,
        InvalidContent = 2,
        NoMasksAttached = 4,
    };

    Error(const std::string& message, std::uint32_t code) : um::Error(message), code_(code) {}
    std::uint32_t code() const { return code_; }

private:
    std::uint32_t code_;
};

}  // namespace db

namespace intl {

// A database stream that failed or ended early.
class FileIOError : public um::Error {
public:
    enum Code : std::uint32_t {
        ReadFailed = 1,
        ShortRead = 2,
    };

    explicit FileIOError(std::uint32_t code) : um::Error(std::string()), code_(code) {}
    std::uint32_t code() const { return code_; }

private:
    std::uint32_t code_;
};

}  // namespace intl
}  // namespace um
