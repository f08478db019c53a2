/*
 * Formats each record into a stack buffer, copies the text into the shared circular history and
 * then offers it to the current sink. The printf-style functions funnel into log_message, which
 * alone applies the level limit. The limit, the sink and the history index are atomics, so they
 * can change while other threads log.
 */
#include "ZUtils/zaf_log.h"

#include <cstdio>
#include <cstring>

// Constant initialisers, so records logged from static constructors elsewhere already find a limit
// and a sink.
std::atomic<int> log_level_limit{kZafLogDefaultLimit};
std::atomic<zaf_log_sink_t> log_sink{log_stderr_sink};
ZafLogHistory log_history{};

namespace {

// Writers reserve their range through the atomic index, so concurrent records never share
// bytes (short of one writer lapping the whole history); the path takes no lock.
void AppendToHistory(const char* text, std::size_t length)
{
    // With start 65530 and length 10 the text fills slots 65530 to 65535, then 0 to 3. The index
    // may wrap at 2^32, a multiple of the history size, without a jump in slots.
    const std::uint32_t start = log_history.write_index.fetch_add(static_cast<std::uint32_t>(length));
    for (std::size_t i = 0; i < length; ++i)
        log_history.text[(start + i) % kZafLogHistorySize] = text[i];
}

}  // namespace

void log_message(int level, const char* format, va_list arguments)
{
    char buffer[kZafLogBufferSize] = {};
    const int length = std::vsnprintf(buffer, kZafLogBufferSize - 1, format, arguments);
    // An empty result also lands here. The nested log_error does not recurse further, since its
    // own text is short and not empty.
    if (length <= 0 || length > kZafLogBufferSize - 1) {
        log_error("vsnprintf can not format message with loglevel=%d. MaxBufSize = %d. Buflen = %d",
                  level, kZafLogBufferSize, length);
        return;
    }
    // Appended before the level test, so the history also holds records the sink is not given.
    AppendToHistory(buffer, static_cast<std::size_t>(length));
    // Loaded once, so the pointer tested for null is the one called.
    const zaf_log_sink_t sink = log_sink.load();
    if (level <= log_level_limit.load() && sink)
        sink(level, buffer, length);
}

#define ZAF_DEFINE_LOG_FUNCTION(function, level)  \
    void function(const char* format, ...)        \
    {                                             \
        va_list arguments;                        \
        va_start(arguments, format);              \
        log_message(level, format, arguments);        \
        va_end(arguments);                        \
    }

ZAF_DEFINE_LOG_FUNCTION(log_critical, ZAF_LOG_CRIT)
ZAF_DEFINE_LOG_FUNCTION(log_error, ZAF_LOG_ERROR)
ZAF_DEFINE_LOG_FUNCTION(log_warning, ZAF_LOG_WARNING)
ZAF_DEFINE_LOG_FUNCTION(log_notice, ZAF_LOG_NOTICE)
ZAF_DEFINE_LOG_FUNCTION(log_info, ZAF_LOG_INFO)
ZAF_DEFINE_LOG_FUNCTION(log_debug, ZAF_LOG_DEBUG)
ZAF_DEFINE_LOG_FUNCTION(log_flood, ZAF_LOG_FLOOD)

#undef ZAF_DEFINE_LOG_FUNCTION

void log_at_level(int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    log_message(level, format, arguments);
    va_end(arguments);
}

const char* log_level_prefix(int level)
{
    // Indexed by the ZAF_LOG_ values; a new level needs an entry here and a higher bound below.
    static const char* const prefixes[] = {"[quiet] ",  "[crit] ", "[error] ", "[warning] ",
                                           "[notice] ", "[info] ", "[debug] ", "[flood] "};
    return level >= 0 && level < 8 ? prefixes[level] : "[log???] ";
}

void log_stderr_sink(int level, const char* text, int)
{
    // One call keeps a line whole, since stdio locks the stream for each call.
    std::fprintf(stderr, "%s%s\n", log_level_prefix(level), text);
}
