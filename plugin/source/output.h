// The plugin's one output channel: every reply and every "* " log line, from any thread, is
// written whole and flushed, so lines never interleave and a reply reaches the mail server as
// soon as it is written.
#pragma once

#include <cstdio>
#include <string>

namespace mdxzaf {

// Set by the "-debug" argument: DebugMsg writes only then.
extern bool doDebug;

// The text formatted with printf rules.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats with printf rules, writes the text and flushes; it has reached the stream on return.
void PrintMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// With doDebug: "* " and the formatted text, as one flushed write.
void DebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Puts the text in line after everything written before it, without a system call, so that a
// caller may do it under its own lock: it leaves with the next flush.
void WriteUnflushed(const std::string& text);
// Writes and flushes what WriteUnflushed left; it has reached the stream on return.
void FlushOutput();
// Has what WriteUnflushed left written and flushed, by this thread or, when another thread is
// writing at the moment, by that one before it stops; does not wait for that thread.
void HandOverOutput();
// For the program's end: writes what is pending, then `lastLine`, and keeps out every line after
// it (a thread that prints then waits until the process has gone).
void FinishOutput(const char* lastLine);

// Where the channel writes (standard output unless a test puts another stream in its place).
void SetOutputStream(std::FILE* stream);

}  // namespace mdxzaf
