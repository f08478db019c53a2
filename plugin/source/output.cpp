#include "plugin/source/output.h"

#include <cstdarg>
#include <mutex>

namespace mdxzaf {

bool doDebug = false;

namespace {

std::mutex printMutex;
std::FILE* outputStream = nullptr;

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

void WriteLine(const std::string& text, bool flush)
{
    std::lock_guard<std::mutex> lock(printMutex);
    std::fwrite(text.data(), 1, text.size(), Stream());
    if (flush) std::fflush(Stream());
}

}  // namespace

void PrintMsg(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = Format(format, arguments);
    va_end(arguments);
    WriteLine(text, true);
}

void DebugMsg(const char* format, ...)
{
    if (!doDebug) return;
    va_list arguments;
    va_start(arguments, format);
    std::string text = "* " + Format(format, arguments);
    va_end(arguments);
    WriteLine(text, true);
}

void WriteUnflushed(const std::string& text) { WriteLine(text, false); }

void FlushOutput()
{
    std::lock_guard<std::mutex> lock(printMutex);
    std::fflush(Stream());
}

void SetOutputStream(std::FILE* stream)
{
    std::lock_guard<std::mutex> lock(printMutex);
    outputStream = stream;
}

}  // namespace mdxzaf
