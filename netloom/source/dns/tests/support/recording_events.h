// An IDnsResolverEvents double for the caching resolvers' tests: every call with its request
// record and the vector it was given, and a started answer that the test chooses. It lives on
// the test's stack (a count of 0 destroys nothing).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "idns_resolver_events.h"

namespace dns_test {

struct RecordedEvent {
    std::string operation;  // "ForwardStarted", "ReverseSucceeded", ...
    std::string name;       // UTF-8
    netloom::DnsRequestInfo info;
    std::vector<std::string> texts;  // the vector as given (started: before the answer)
};

class RecordingEvents final : public netloom::IDnsResolverEvents {
public:
    RecordingEvents() = default;
    RecordingEvents(const RecordingEvents&) = delete;
    RecordingEvents& operator=(const RecordingEvents&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t OnForwardStarted(const orx::string_t& host, const netloom::DnsRequestInfo* info,
                                   netloom::DnsAddressTexts& addresses) override;
    orx::result_t OnReverseStarted(const orx::string8_t& address,
                                   const netloom::DnsRequestInfo* info,
                                   netloom::DnsHostNames& names) override;
    orx::result_t OnForwardFailed(const orx::string_t& host,
                                  const netloom::DnsRequestInfo* info) override;
    orx::result_t OnReverseFailed(const orx::string8_t& address,
                                  const netloom::DnsRequestInfo* info) override;
    orx::result_t OnForwardSucceeded(const orx::string_t& host,
                                     const netloom::DnsRequestInfo* info,
                                     const netloom::DnsAddressTexts& addresses) override;
    orx::result_t OnReverseSucceeded(const orx::string8_t& address,
                                     const netloom::DnsRequestInfo* info,
                                     const netloom::DnsHostNames& names) override;

    // What the started calls answer (default eNotMatched: the caller queries), and the texts
    // they append when they answer 0.
    void AnswerStarted(orx::result_t result, std::vector<std::string> texts = {});

    std::vector<RecordedEvent> events() const;
    std::uint32_t refs() const { return refs_; }

private:
    void Record(const char* operation, std::string name, const netloom::DnsRequestInfo* info,
                std::vector<std::string> texts);

    std::atomic<std::uint32_t> refs_{0};
    mutable std::mutex mutex_;
    orx::result_t started_result_ = orx::eNotMatched;
    std::vector<std::string> started_texts_;
    std::vector<RecordedEvent> events_;
};

}  // namespace dns_test
