/*
 * Diverts the engine's log output into a list held in memory. The static sink has no object of its
 * own, so it finds the current capture through one shared atomic pointer and drops records while
 * that is null. Construction swaps sink and limit in, destruction puts them back.
 */
#include "zaf_test/log_capture.h"

#include <atomic>

namespace zaf_test {

namespace {

std::atomic<LogCapture*> active{nullptr};

}  // namespace

LogCapture::LogCapture(int limit)
    : previous_sink_(log_sink.exchange(Sink)), previous_limit_(log_level_limit.exchange(limit))
{
    // Set last, when the mutex and the list already exist, because the sink is installed before
    // them.
    active.store(this);
}

LogCapture::~LogCapture()
{
    active.store(nullptr);
    log_sink.store(previous_sink_);
    log_level_limit.store(previous_limit_);
}

void LogCapture::Sink(int level, const char* text, int length)
{
    LogCapture* capture = active.load();
    if (!capture)
        return;
    std::lock_guard<std::mutex> lock(capture->mutex_);
    capture->records_.push_back({level, text, length});
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

bool LogCapture::Contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const LogRecord& record : records_) {
        if (record.text == text)
            return true;
    }
    return false;
}

}  // namespace zaf_test
