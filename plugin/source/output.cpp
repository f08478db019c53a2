#include "plugin/source/output.h"

#include <cstdarg>
#include <mutex>

#include "plugin/source/adaptive_mutex.h"

namespace mdxzaf {

bool doDebug = false;

namespace {

// Lines are put in order into `pending` under the short printMutex; whoever holds writeMutex
// writes everything pending, in that order, until nothing is. A thread that put a line in and
// then gets writeMutex knows its line has been written, by itself or by the writer before it,
// and no lock of the caller's is held across the write. A thread that only hands its line over
// does not wait for a writer that is busy: every writer looks at `pending` again after letting
// go of writeMutex, so a line put in while it was finishing is not left behind.
AdaptiveMutex printMutex;
std::mutex writeMutex;
std::string pending;                // under printMutex
// Under writeMutex: what is being written. The two buffers trade places at each write and keep
// their room, so that lines are not allocated by one thread and freed by another.
std::string writing;
std::FILE* outputStream = nullptr;  // under both

std::FILE* Stream() { return outputStream ? outputStream : stdout; }

std::string Format(const char* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    char small[512];
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

void WriteLine(const std::string& text)
{
    WriteUnflushed(text);
    FlushOutput();
}

}  // namespace

std::string FormatText(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = Format(format, arguments);
    va_end(arguments);
    return text;
}

void PrintMsg(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = Format(format, arguments);
    va_end(arguments);
    WriteLine(text);
}

void DebugMsg(const char* format, ...)
{
    if (!doDebug) return;
    va_list arguments;
    va_start(arguments, format);
    std::string text = "* " + Format(format, arguments);
    va_end(arguments);
    WriteLine(text);
}

void WriteUnflushed(const std::string& text)
{
    std::lock_guard<AdaptiveMutex> lock(printMutex);
    pending += text;
}

namespace {

// Under writeMutex.
void WritePending()
{
    for (;;) {
        {
            std::lock_guard<AdaptiveMutex> lock(printMutex);
            writing.swap(pending);
        }
        if (writing.empty()) break;
        std::fwrite(writing.data(), 1, writing.size(), Stream());
        writing.clear();
        std::fflush(Stream());
    }
}

bool NothingPending()
{
    std::lock_guard<AdaptiveMutex> lock(printMutex);
    return pending.empty();
}

}  // namespace

void FlushOutput()
{
    {
        std::lock_guard<std::mutex> writer(writeMutex);
        WritePending();
    }
    HandOverOutput();
}

void HandOverOutput()
{
    while (!NothingPending()) {
        std::unique_lock<std::mutex> writer(writeMutex, std::try_to_lock);
        if (!writer.owns_lock()) return;  // its holder looks again after letting go
        WritePending();
    }
}

void FinishOutput(const char* lastLine)
{
    // Neither lock is let go: the process ends with them held.
    writeMutex.lock();
    printMutex.lock();
    pending += lastLine;
    writing.swap(pending);
    std::fwrite(writing.data(), 1, writing.size(), Stream());
    std::fflush(Stream());
}

void SetOutputStream(std::FILE* stream)
{
    FlushOutput();
    std::lock_guard<std::mutex> writer(writeMutex);
    std::lock_guard<AdaptiveMutex> lock(printMutex);
    outputStream = stream;
}

}  // namespace mdxzaf
