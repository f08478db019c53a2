// The plugin's one output channel: every reply and every "* " log line, from any thread, is
// written whole under one mutex and flushed, so lines never interleave and a reply reaches the
// mail server as soon as it is written.
#pragma once

#include <cstdio>
#include <string>

namespace mdxzaf {

// Set by the "-debug" argument: DebugMsg writes only then.
extern bool doDebug;

// Formats with printf rules, writes the text and flushes, holding the output lock.
void PrintMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// With doDebug: "* " and the formatted text, as one flushed write.
void DebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text under the output lock without flushing it: it leaves with the next flushed line.
void WriteUnflushed(const std::string& text);
// Flushes what WriteUnflushed left.
void FlushOutput();

// Where the channel writes (standard output unless a test puts another stream in its place).
void SetOutputStream(std::FILE* stream);

}  // namespace mdxzaf
