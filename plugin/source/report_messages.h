// Report messages to the mail administrator: the daily activity report and the started, stopped
// and problem messages, written as RFC 822 files into the mail server's submission directory,
// first as "<prefix><n>.tmp" and then renamed to ".sub".
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "plugin/source/config_file.h"

namespace mdxzaf {

// Report files are readable by the mail server and writable by nobody but the plugin.
constexpr unsigned kReportFileMode = 0644;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ReportFile = std::unique_ptr<std::FILE, FileCloser>;

// Local time as "Sun, 9 Jul 2019 00:00:00" (no zone).
std::string mkDate(time_t t);
// A header value: backslash and "e" become a line feed, a backslash before any other character
// is dropped and that character written, a backslash at the very end is dropped.
void fprintS(std::FILE* stream, const char* text);
// Creates "<directory>/<prefix><n><suffix>" that did not exist before (a name that exists is
// drawn again), at most `maxPath` characters long; nothing, with errno set, on failure. `path`
// receives the name also on failure.
ReportFile OpenTempFile(const std::string& directory, const char* prefix, const char* suffix, size_t maxPath,
                        std::string& path);
// Closes the file and renames its final ".tmp" to ".sub"; a file that could not be written whole
// is removed instead.
void RenameTempToSub(ReportFile file, const std::string& path);

// Writes the daily report when it is due (once after each local midnight; `forced` at shut-down).
void GenerateDailyReport(bool forced);
void EventReportStarted();
void EventReportStoped();
// The problem message with a formatted text, dated now.
void EventReportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The problem message with its text, dated `when`.
void WriteProblemReport(time_t when, const std::string& text);

}  // namespace mdxzaf
