// An ITraceSink double that copies every record it receives and answers a programmed result.
// It lives on the test's stack: a count of 0 destroys nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "orx/itrace_sink.h"

namespace orx_test {

struct CapturedRecord {
    std::string message;
    std::string prefix;
    std::string body;
    std::string category;
    // Whether each range was given as two null pointers.
    bool message_null = false;
    bool prefix_null = false;
    bool category_null = false;
    std::int64_t thread_id = 0;
    std::uint64_t context_number = 0;
    std::int64_t time = 0;
    std::uint32_t level = 0;
    std::int32_t process_id = 0;
    // The line a final sink writes: prefix, body, newline.
    std::string line() const { return prefix + body + "\n"; }
};

class CapturingSink final : public orx::ITraceSink {
public:
    CapturingSink() = default;
    CapturingSink(const CapturingSink&) = delete;
    CapturingSink& operator=(const CapturingSink&) = delete;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t Write(const orx::TraceRecord* record) override;

    void set_result(orx::result_t result) { result_ = result; }
    std::vector<CapturedRecord> records() const;
    std::size_t count() const;
    std::uint32_t refs() const { return refs_; }

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<orx::result_t> result_{orx::sOk};
    std::vector<CapturedRecord> records_;
};

}  // namespace orx_test
