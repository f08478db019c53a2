// The engine library's levelled text log. Every record is formatted once, appended to a
// circular history and, when its level is at or below `log_level_limit`, handed to `log_sink`.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

enum : int {
    ZAF_LOG_QUIET = 0,
    ZAF_LOG_CRIT = 1,
    ZAF_LOG_ERROR = 2,
    ZAF_LOG_WARNING = 3,
    ZAF_LOG_NOTICE = 4,
    ZAF_LOG_INFO = 5,
    ZAF_LOG_DEBUG = 6,
    ZAF_LOG_FLOOD = 7,
};

// Receives (level, text, length of the formatted text); the text is zero-terminated.
using zaf_log_sink_t = void (*)(int level, const char* text, int length);

constexpr int kZafLogDefaultLimit = ZAF_LOG_WARNING;
constexpr std::size_t kZafLogHistorySize = 65536;
// Records are formatted into a buffer of this size (at most one byte less of text).
constexpr int kZafLogBufferSize = 4096;

extern std::atomic<int> log_level_limit;
extern std::atomic<zaf_log_sink_t> log_sink;

// The circular history of every record's text (no separators). Kept for diagnosis only.
struct ZafLogHistory {
    char text[kZafLogHistorySize];
    std::atomic<std::uint32_t> write_index;  // total bytes written; the slot is modulo the size
};
extern ZafLogHistory log_history;

void log_message(int level, const char* format, va_list arguments);
void log_critical(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_flood(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_at_level(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The level's prefix ("[error] "), "[log???] " for a level outside 0..7.
const char* log_level_prefix(int level);
// Writes the prefix, the text and a line feed to standard error in one call.
void log_stderr_sink(int level, const char* text, int length);
