// Takes the engine library's log sink (and limit) for the life of a test and keeps the records
// that reach it; the previous sink and limit come back at destruction.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ZUtils/zaf_log.h"

namespace zaf_test {

struct LogRecord {
    int level;
    std::string text;  // as the sink received it, up to its terminator
    int length;        // the length the sink was given
};

class LogCapture {
public:
    explicit LogCapture(int limit = kZafLogDefaultLimit);
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();

    std::vector<LogRecord> records() const;
    bool Contains(const std::string& text) const;

private:
    static void Sink(int level, const char* text, int length);

    zaf_log_sink_t previous_sink_;
    int previous_limit_;
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace zaf_test
