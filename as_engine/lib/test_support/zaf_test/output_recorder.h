// A writer for the cloud record encoders that keeps what it receives, call by call, and can be
// told to fail from a chosen call on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "hvn/code_result.h"

namespace zaf_test {

class OutputRecorder {
public:
    // Pass Write with `this` as the user data.
    static std::int64_t Write(const void* bytes, std::uint64_t length, void* self);

    // Calls from this one (counted from 0) on fail.
    void FailFromCall(std::size_t call) { fail_from_call_ = call; }

    const std::string& output() const { return output_; }
    std::size_t calls() const { return calls_; }

private:
    std::string output_;
    std::size_t calls_ = 0;
    std::size_t fail_from_call_ = SIZE_MAX;
};

// The bytes as upper-case hexadecimal pairs separated by blanks ("AC 02").
std::string Hex(const std::string& bytes);
std::string Bytes(std::initializer_list<int> values);

}  // namespace zaf_test
