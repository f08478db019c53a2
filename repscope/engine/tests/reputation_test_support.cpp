/*
 * Plays the cloud for the tests of a reputation check, as the client facade and as builder and
 * reader of its packets. A test hands reply bytes, for instance from ReputationAnswer or
 * OtherPacket, to Answer; each later MakeSyncRequest stores its arguments and replies with those
 * bytes. The test then takes the stored calls and turns their request bytes back into texts with
 * QueriesOf. Stored calls, answer and result share one mutex, so requests may come from another
 * thread than the test's.
 */
#include "reputation_test_support.h"

#include <gtest/gtest.h>

#include "ZUtils/zaf_allocator.h"
#include "records/cc_packet.h"
#include "request_queries.h"

namespace repscope_test {
namespace {

// Output callback for Encode. The target must be a byte vector; each piece goes to its end, and
// returning the full length reports all of it as taken.
std::int64_t AppendTo(const void* bytes, std::uint64_t length, void* target)
{
    auto& out = *static_cast<std::vector<std::uint8_t>*>(target);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), first, first + length);
    return static_cast<std::int64_t>(length);
}

// A packet that does not encode fails the test without stopping it; the bytes written by then are
// still returned.
std::vector<std::uint8_t> Encoded(const hvn::CC_Packet& packet)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(packet.Encode(AppendTo, &bytes).done());
    return bytes;
}

hvn::SequenceOF<hvn::String> Strings(const std::vector<std::string>& texts)
{
    hvn::SequenceOF<hvn::String> strings(get_default_allocator());
    for (const std::string& text : texts)
        strings.Append(hvn::String(get_default_allocator(), text.data(),
                                   static_cast<std::int32_t>(text.size())));
    return strings;
}

}  // namespace

orx::result_t RecordingFacade::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != 0 && iid != interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<hvn_facade::IHvnClientFacade*>(this);
    return orx::sOk;
}

orx::result_t RecordingFacade::MakeSyncRequest(const orx::string8_t& service,
                                               const orx::ConstByteRange& request,
                                               std::uint32_t timeout,
                                               orx::vector_t<std::uint8_t>* response)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // The range only points at the caller's bytes, so they are copied to outlive the call.
    calls_.push_back({std::string(service.data(), service.size()),
                      std::vector<std::uint8_t>(request.begin, request.end), timeout});
    EXPECT_TRUE(response->empty());
    EXPECT_EQ(response->allocator(), nullptr);
    // With a failure result the response stays empty, even when answer bytes are set.
    if (orx::Succeeded(result_))
        response->append(answer_.data(), answer_.data() + answer_.size());
    return result_;
}

void RecordingFacade::Answer(std::vector<std::uint8_t> bytes, orx::result_t result)
{
    std::lock_guard<std::mutex> guard(mutex_);
    answer_ = std::move(bytes);
    result_ = result;
}

std::vector<FacadeCall> RecordingFacade::calls() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

void RecordingFacade::ClearCalls()
{
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.clear();
}

std::vector<std::string> QueriesOf(const std::vector<std::uint8_t>& request)
{
    std::vector<std::string> queries;
    if (!DecodeQueries(request, &queries))
        ADD_FAILURE() << "not 01 00 00 FF and one reputation-request packet";
    return queries;
}

std::vector<std::uint8_t> ReputationAnswer(std::int32_t verdict, const std::vector<AnswerPart>& parts)
{
    hvn::CC_Packet packet(get_default_allocator());
    packet.SetChoice(hvn::CC_Packet::kReputationResponse);
    hvn::CC_ReputationResponsePackets& answer = *packet.reputation_response();
    // kEmpty leaves the verdict with no alternative chosen, which gives an answer without an
    // overall code.
    if (verdict != hvn::ChoiceRecord::kEmpty)
        answer.p_reputationVerdict.SetChoice(verdict);
    for (const AnswerPart& part : parts) {
        hvn::ResponseAnswer code(get_default_allocator());
        code.SetChoice(part.code);
        answer.p_responses.Append(hvn::ReputationResponsePart(code, Strings(part.queries)));
    }
    return Encoded(packet);
}

std::vector<std::uint8_t> OtherPacket()
{
    hvn::CC_Packet packet(get_default_allocator());
    packet.SetChoice(hvn::CC_Packet::kResponse);
    return Encoded(packet);
}

}  // namespace repscope_test
