// The result of every cloud record coding operation and the writer callback the encoders use.
#pragma once

#include <cstdint>

namespace hvn {

enum : std::int32_t {
    kCodeDone = 0,
    kCodeMoreInput = 1,  // decoding: the input ended inside the value
    kCodeFailed = -1,
};

struct CodeResult {
    std::int32_t status;
    // Bytes consumed (decoders) or bytes/characters produced (encoders), also on failure.
    std::uint64_t count;

    static CodeResult Done(std::uint64_t count) { return {kCodeDone, count}; }
    static CodeResult More(std::uint64_t count) { return {kCodeMoreInput, count}; }
    static CodeResult Fail(std::uint64_t count = 0) { return {kCodeFailed, count}; }
    bool done() const { return status == kCodeDone; }
};

// Receives produced bytes or characters; a negative result means the write failed. Encoders
// given a null writer only measure.
using WriteCallback = std::int64_t (*)(const void* bytes, std::uint64_t length, void* user_data);

}  // namespace hvn
