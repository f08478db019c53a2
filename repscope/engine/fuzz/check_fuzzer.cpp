// One reputation check over arbitrary items and an arbitrary cloud answer: the items' texts go
// through the request parsers into the request, and the facade answers with the input's last
// bytes, which are read into the verdict. Every check must end with a documented result; the
// request must hold exactly the queries that the parsers' patterns, run from every position of
// a text that fits, give; the result and the verdict must be those of the answer packet; and
// nothing of the check may stay alive.
//
// Input: byte 0 holds the number of items (bits 0-1) and whether statistics are sent (bit 2);
// then per item a type byte and a 3-byte little-endian text length, then the text (cut to what
// is left); the rest is the answer. Inputs above kMaxInputSize are not run, and each run has
// libFuzzer's time bound (repscope/engine/CMakeLists.txt), so a parser slower than linear is a
// finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ZUtils/zaf_allocator.h"
#include "orx/generic_object_factory.h"
#include "orx/objptr.h"
#include "orx_test/fuzz_check.h"
#include "orx_test/loaded_module.h"
#include "records/cc_packet.h"
#include "reputation_engine.h"
#include "request_parsers.h"
#include "tests/pattern_reference.h"
#include "tests/request_queries.h"
#include "utils/address_utils.h"

namespace {

using repscope::ReputationRequestItem;

constexpr std::size_t kMaxInputSize = 192 * 1024;
constexpr std::uint32_t kItemTypes[] = {repscope::kItemIpv4Address, 2, repscope::kItemIgnored, 0};

using orx_test::Check;

// The bytes of the one request the facade was given, and the answer it gives.
class AnsweringFacade final : public hvn_facade::IHvnClientFacade {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid != 0 && iid != interface_id) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        *out = static_cast<hvn_facade::IHvnClientFacade*>(this);
        return orx::sOk;
    }
    orx::result_t MakeSyncRequest(const orx::string8_t& service, const orx::ConstByteRange& request,
                                  std::uint32_t, orx::vector_t<std::uint8_t>* response) override
    {
        Check(service.view() == "zaf" && response->empty());
        requests.emplace_back(request.begin, request.end);
        response->append(answer_begin, answer_end);
        return orx::sOk;
    }

    std::vector<std::vector<std::uint8_t>> requests;
    const std::uint8_t* answer_begin = nullptr;
    const std::uint8_t* answer_end = nullptr;
};

// The engine with the facade double, once for the whole run; one with statistics and one without.
struct Harness {
    Harness()
    {
        services.locator.Provide(hvn_facade::IHvnClientFacade::interface_id, &facade);
        for (int statistics = 0; statistics < 2; ++statistics) {
            orx::IObjectFactory* factory = orx::StaticObjectFactory<repscope::ReputationEngine>();
            Check(orx::Succeeded(factory->CreateInstance(&services.locator,
                                                         repscope::IReputationEngine::interface_id,
                                                         reinterpret_cast<void**>(engines[statistics].Ref()))));
            repscope::ApplicationInfo info;
            info.sendStatistics = statistics == 1;
            Check(engines[statistics]->Init(&info) == repscope::sOk);
        }
        Check(ipv4.compiled() && email.compiled());
        live_blocks = services.allocator.live_blocks();
    }

    orx_test::ModuleServices services;
    AnsweringFacade facade;
    orx::objptr_t<repscope::IReputationEngine> engines[2];
    std::size_t live_blocks = 0;
    const repscope_test::PatternReference ipv4{repscope::kIpv4Pattern.c_str()};
    const repscope_test::PatternReference email{repscope::kEmailPattern.c_str()};
};

// A query goes into the request up to its first zero byte.
std::string UpToZero(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

// The queries of one item: the IP parser's reversed address, the domain parser's domain or
// whole text, each where the text fits.
void AddExpectedQueries(const Harness& harness, const ReputationRequestItem& item,
                        std::vector<std::string>& queries)
{
    const std::string text(item.text.data(), item.text.size());
    if (item.type == repscope::kItemIpv4Address) {
        std::string capture;
        std::uint8_t octets[4];
        if (!text.empty() && harness.ipv4.FirstCapture(text, &capture) &&
            repscope::ipv4_parse(capture.c_str(), octets)) {
            Check(text.size() <= repscope::kMaxIpv4ItemText);
            char reversed[repscope::kIpv4TextSize];
            std::snprintf(reversed, sizeof reversed, "%d.%d.%d.%d", octets[3], octets[2], octets[1], octets[0]);
            queries.emplace_back(reversed);
        }
    } else if (item.type != repscope::kItemIgnored && text.size() <= repscope::kMaxMailboxItemText) {
        queries.push_back(UpToZero(harness.email.CaptureOrText(text)));
    }
}

struct Outcome {
    orx::result_t result;
    std::int32_t verdict;
};

// What the answer bytes give: nothing for none, else the overall code of a whole answer packet.
Outcome ExpectedOutcome(const std::uint8_t* answer, std::size_t size, bool statistics)
{
    if (size == 0)
        return {statistics ? orx::sOk : repscope::sOk, repscope::kVerdictNone};
    hvn::CC_Packet packet(get_default_allocator());
    const hvn::CodeResult decoded = packet.Decode(answer, size);
    if (!decoded.done() || !packet.reputation_response())
        return {repscope::eBadData, repscope::kVerdictNone};
    Outcome outcome{repscope::sOk, repscope::kVerdictNone};
    switch (packet.reputation_response()->p_reputationVerdict.GetChoice()) {
    case hvn::ResponseAnswer::kTrusted:
    case hvn::ResponseAnswer::kNotDetected:
        outcome.verdict = repscope::kVerdictNotDetected;
        break;
    case hvn::ResponseAnswer::kSpam:
        outcome.verdict = repscope::kVerdictSpam;
        break;
    case hvn::ResponseAnswer::kProbableSpam:
        outcome.verdict = repscope::kVerdictProbableSpam;
        break;
    case hvn::ResponseAnswer::kServerTimeout:
        outcome.result = repscope::sCloudTimeout;
        break;
    default:
        return {repscope::eBadData, repscope::kVerdictNone};
    }
    if (statistics)
        outcome.result = orx::sOk;
    return outcome;
}

std::uint32_t Length24(const std::uint8_t* bytes)
{
    return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 | static_cast<std::uint32_t>(bytes[2]) << 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > kMaxInputSize)
        return 0;
    static Harness harness;
    const bool statistics = (data[0] & 4) != 0;
    std::size_t at = 1;
    orx::vector_t<ReputationRequestItem> items;
    for (int i = 0; i < (data[0] & 3) && size - at >= 4; ++i) {
        ReputationRequestItem item;
        item.type = kItemTypes[data[at] % 4];
        const std::size_t length = std::min<std::size_t>(Length24(data + at + 1), size - at - 4);
        at += 4;
        item.text.assign(reinterpret_cast<const char*>(data + at), static_cast<orx::string8_t::size_type>(length));
        at += length;
        items.push_back(item);
    }
    std::vector<std::string> queries;
    for (const ReputationRequestItem& item : items)
        AddExpectedQueries(harness, item, queries);

    harness.facade.requests.clear();
    harness.facade.answer_begin = data + at;
    harness.facade.answer_end = data + size;
    harness.services.tracer.clear();
    std::int32_t verdict = -1;
    const orx::result_t result = harness.engines[statistics ? 1 : 0]->Check(&items, 6000, &verdict);

    if (queries.empty()) {
        Check(result == repscope::eBadData && verdict == repscope::kVerdictNone);
        Check(harness.facade.requests.empty());
    } else {
        Check(harness.facade.requests.size() == 1);
        std::vector<std::string> sent;
        Check(repscope_test::DecodeQueries(harness.facade.requests[0], &sent) && sent == queries);
        const Outcome expected = ExpectedOutcome(data + at, size - at, statistics);
        Check(result == expected.result && verdict == expected.verdict);
    }
    Check(harness.services.allocator.live_blocks() == harness.live_blocks);
    return 0;
}
