// An IEventRecorder for the tests: keeps the events in order. It must outlive the modules that
// hold it, so tests keep it in static storage.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "orx_test/stand_in_modules.h"

namespace orx_test {

class EventRecorder final : public IEventRecorder {
public:
    EventRecorder() = default;
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    void Record(const char* event) override;

    std::vector<std::string> events() const;
    void clear();
    std::uint32_t refs() const { return refs_; }

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::vector<std::string> events_;
};

}  // namespace orx_test
