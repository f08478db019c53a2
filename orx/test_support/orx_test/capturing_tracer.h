// An ITracer double that keeps every written record. It honours the AllocMessage contract:
// a level above its own is refused before anything is allocated, an existing record is grown
// whatever the level, and a failed growth frees the record and clears the pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "orx/itracer.h"

namespace orx_test {

struct TracedLine {
    std::uint32_t level;
    std::string text;
};

// One AllocMessage call as the tracer saw it.
struct AllocCall {
    std::uint32_t level;
    bool on_existing_record;  // a growth; otherwise a request for a fresh record
    std::uint32_t size;
};

class CapturingTracer final : public orx::ITracer {
public:
    explicit CapturingTracer(std::uint32_t level = orx::kTraceAny) : level_(level) {}
    CapturingTracer(const CapturingTracer&) = delete;
    CapturingTracer& operator=(const CapturingTracer&) = delete;
    ~CapturingTracer();

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t AllocMessage(std::uint32_t level, char** record, std::uint32_t size) override;
    orx::result_t WriteMessage(char* record, std::int32_t length) override;
    orx::result_t SetSink(orx::ITraceSink* sink) override;
    orx::result_t GetSink(orx::ITraceSink** out) override;
    orx::result_t SetLevel(std::uint32_t level) override;
    orx::result_t GetLevel(std::uint32_t* out) override;

    // Without a sink every new record is refused, as by the real tracer.
    void set_accepting(bool accepting) { accepting_ = accepting; }
    // Growth of an existing record fails from the n-th growth on (1 = the next); 0 never.
    void FailGrowthFrom(int n) { fail_growth_from_ = n; growths_ = 0; }

    std::vector<TracedLine> lines() const;
    // The texts of the written lines of `level`, in order.
    std::vector<std::string> texts_at(std::uint32_t level) const;
    // The texts of all written lines, each followed by "\n".
    std::string joined() const;
    std::uint32_t refs() const { return refs_; }
    int alloc_calls() const { return alloc_calls_; }
    // AllocMessage calls on an existing record, with the sizes asked for.
    std::vector<std::uint32_t> growth_sizes() const;
    // Every AllocMessage call with a valid record address, in call order.
    std::vector<AllocCall> alloc_log() const;
    // Records allocated and neither written nor freed by a failed growth.
    std::size_t open_records() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<std::uint32_t> level_;
    std::atomic<bool> accepting_{true};
    orx::ITraceSink* sink_ = nullptr;
    std::map<char*, std::uint32_t> open_;  // record -> level it was allocated at
    std::vector<TracedLine> lines_;
    std::vector<std::uint32_t> growth_sizes_;
    std::vector<AllocCall> alloc_log_;
    std::atomic<int> alloc_calls_{0};
    int growths_ = 0;
    int fail_growth_from_ = 0;
};

}  // namespace orx_test
