// What the reputation module's tests share: a cloud client facade double that keeps the requests
// it is given and answers programmed bytes, and the packets of those requests and answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hvn_facade/hvn_facade_interfaces.h"
#include "orx/basic_string.h"
#include "orx/byte_range.h"
#include "orx/vector.h"

namespace repscope_test {

struct FacadeCall {
    std::string service;
    std::vector<std::uint8_t> request;
    std::uint32_t timeout;
};

// Lives on the test's stack; counts its references.
class RecordingFacade final : public hvn_facade::IHvnClientFacade {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t MakeSyncRequest(const orx::string8_t& service, const orx::ConstByteRange& request,
                                  std::uint32_t timeout,
                                  orx::vector_t<std::uint8_t>* response) override;

    // What every later request answers.
    void Answer(std::vector<std::uint8_t> bytes, orx::result_t result = orx::sOk);
    std::vector<FacadeCall> calls() const;
    void ClearCalls();
    std::uint32_t refs() const { return refs_; }

private:
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> refs_{0};
    std::vector<FacadeCall> calls_;
    std::vector<std::uint8_t> answer_;
    orx::result_t result_ = orx::sOk;
};

// The queries of a serialised request (01 00 00 FF and a reputation-request packet); a request
// of another form fails the calling test.
std::vector<std::string> QueriesOf(const std::vector<std::uint8_t>& request);

// The bytes of a reputation answer with the overall code and, per answer part, its code and
// the queries it answers.
struct AnswerPart {
    std::int32_t code;
    std::vector<std::string> queries;
};
std::vector<std::uint8_t> ReputationAnswer(std::int32_t verdict, const std::vector<AnswerPart>& parts = {});
// A packet of another alternative: a response with no answer strings.
std::vector<std::uint8_t> OtherPacket();

}  // namespace repscope_test
