/*
 * Gathers an encoder's output in one string and supplies helpers that build and print byte strings
 * for comparison.
 */
#include "zaf_test/output_recorder.h"

#include <cstdio>

namespace zaf_test {

std::int64_t OutputRecorder::Write(const void* bytes, std::uint64_t length, void* self)
{
    auto* recorder = static_cast<OutputRecorder*>(self);
    // Failed calls are counted too: with a limit of 2, calls 0 and 1 append, and later ones return
    // -1 and add nothing.
    if (recorder->calls_++ >= recorder->fail_from_call_)
        return -1;
    recorder->output_.append(static_cast<const char*>(bytes), length);
    return static_cast<std::int64_t>(length);
}

std::string Hex(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

}  // namespace zaf_test
