/*
 * Builds one reputation request out of query texts and turns the answer packet into a verdict and
 * a result code. Add fills the query sequence inside request_, GetSerializedRequest encodes that
 * packet through AppendToByteVector and puts the prefix in front, and ExtractReputationVerdict
 * decodes into response_ and hands the overall code to ConvertResponseToVerdict. Queries have to
 * be added before serialising, since the packet is encoded as it stands at that call.
 */
#include "hvn_helper.h"

#include <new>

#include "ZUtils/zaf_allocator.h"
#include "ZUtils/zaf_error.h"
#include "orx/trace_message.h"

namespace repscope {

std::int64_t AppendToByteVector(const void* bytes, std::uint64_t length, void* target)
{
    try {
        auto& vector = *static_cast<orx::vector_t<std::uint8_t>*>(target);
        // Subtracting from kMaxSize keeps the test free of overflow, where size() + length could
        // wrap. With 10 bytes held, a length of kMaxSize - 10 still passes and one byte more
        // throws, which becomes -1 below.
        if (length > orx::vector_t<std::uint8_t>::kMaxSize - vector.size())
            throw std::bad_alloc();
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        vector.append(first, first + length);
        return static_cast<std::int64_t>(length);
    } catch (...) {
        return -1;
    }
}

namespace data {

void WriteRequestPrefix(orx::vector_t<std::uint8_t>* out)
{
    static constexpr std::uint8_t kPrefix[] = {0x01, 0x00, 0x00, 0xFF};
    out->append(kPrefix, kPrefix + sizeof kPrefix);
}

orx::result_t HvnHelper::Create(orx::IServiceLocator* locator, IHvnHelper** out) noexcept
{
    orx::Object<HvnHelper, orx::LocatorObjectFactory>* helper = nullptr;
    const orx::result_t result = orx::LocatorObjectFactory::Create<HvnHelper>(locator, &helper);
    if (orx::Failed(result))
        return result;
    return orx::detail::HandOut(helper, IHvnHelper::interface_id, reinterpret_cast<void**>(out));
}

HvnHelper::HvnHelper(orx::IServiceLocator* locator)
    : ModuleObjectBase(locator),
      request_(get_default_allocator()),
      response_(get_default_allocator())
{
    // The outer choice comes first: reputation_request() is dereferenced on the very next line,
    // and Requests() later follows the same path without a null check. Both choices must therefore
    // stay set for as long as the helper is used.
    request_.SetChoice(hvn::CC_Packet::kReputationRequest);
    request_.reputation_request()->SetChoice(1);
}

hvn::SequenceOF<hvn::String>& HvnHelper::Requests() const
{
    return *request_.reputation_request()->p_Requests();
}

orx::result_t HvnHelper::Add(const orx::string8_t& text)
{
    return GuardOperation(GetTracer(), "Add std exception caught ", "Add unknown exception caught ",
                          [&] {
                              const hvn::String query(get_default_allocator(), text.c_str());
                              hvn::SequenceOF<hvn::String>& requests = Requests();
                              // Inserting at count() puts the query at the end, so the packet
                              // keeps the order of the Add calls: with two queries present, the
                              // new one gets index 2.
                              return requests.Insert(requests.count(), query) == ZAF_OK ? sOk
                                                                                         : eAddFailed;
                          });
}

orx::result_t HvnHelper::SetApplicationInfo(const ApplicationInfo* info)
{
    if (!info)
        return orx::eInvalidArg;
    info_ = *info;
    return sOk;
}

orx::result_t HvnHelper::GetSerializedRequest(orx::vector_t<std::uint8_t>* out)
{
    if (!out)
        return orx::eInvalidArg;
    return GuardOperation(
        GetTracer(), "GetSerializedRequest std exception caught ",
        "GetSerializedRequest unknown exception caught ", [&] {
            if (Requests().count() == 0) {
                ORX_TRACE(GetTracer(), orx::kTraceDebug) << "GetSerializedRequest No data to send";
                // Success with *out untouched: CheckWith passes in an empty vector and takes one
                // that is still empty as having nothing to ask.
                return sOk;
            }
            orx::vector_t<std::uint8_t> encoded;
            // The only way the coding fails is a writer that could not grow its vector; a
            // request cut short is never sent.
            if (!request_.Encode(AppendToByteVector, &encoded).done())
                throw std::bad_alloc();
            // *out is changed only once the encoding is complete, so a failed encoding leaves the
            // caller's bytes alone. A 20-byte packet ends up as 24 bytes, the four prefix bytes
            // first.
            out->clear();
            WriteRequestPrefix(out);
            out->append(encoded.begin(), encoded.end());
            return sOk;
        });
}

orx::result_t HvnHelper::ExtractReputationVerdict(const orx::vector_t<std::uint8_t>& response,
                                                  std::int32_t* verdict)
{
    if (!verdict)
        return orx::eInvalidArg;
    return GuardOperation(
        GetTracer(), "ExtractReputationVerdict std exception caught ",
        "ExtractReputationVerdict unknown exception caught ", [&] {
            if (response.empty()) {
                ORX_TRACE(GetTracer(), orx::kTraceDebug)
                    << "ExtractReputationVerdict Empty buffer passed";
                return sOk;
            }
            const hvn::CodeResult decoded = response_.Decode(response.data(), response.size());
            const hvn::CC_ReputationResponsePackets* answer = response_.reputation_response();
            // Both tests are needed: bytes can decode completely and yet hold a packet of another
            // kind, which has no reputation response to read. *verdict is not written on this
            // path.
            if (!decoded.done() || !answer) {
                ORX_TRACE(GetTracer(), orx::kTraceError) << " Can't parse packet";
                return eBadData;
            }
            const auto& parts = answer->p_responses;
            // The parts are only traced; the verdict comes from the overall code alone.
            for (std::uint32_t i = 0; i < parts.count(); ++i) {
                const hvn::ReputationResponsePart& part = parts[i];
                for (std::uint32_t j = 0; j < part.p_answerStrings.count(); ++j)
                    ORX_TRACE(GetTracer(), orx::kTraceDebug)
                        << "Reputation answer: query=" << part.p_answerStrings[j].c_str()
                        << " code:" << part.p_answerCode.GetChoice();
            }
            const orx::result_t converted =
                ConvertResponseToVerdict(answer->p_reputationVerdict.GetChoice(), verdict);
            if (orx::Failed(converted)) {
                ORX_TRACE(GetTracer(), orx::kTraceError) << " Can't get reputation verdict from packet";
                return eBadData;
            }
            return converted;
        });
}

orx::result_t HvnHelper::ConvertResponseToVerdict(std::int32_t answer, std::int32_t* verdict) const
{
    switch (answer) {
    case hvn::ResponseAnswer::kTrusted:
    case hvn::ResponseAnswer::kNotDetected:
        *verdict = kVerdictNotDetected;
        return sOk;
    case hvn::ResponseAnswer::kSpam:
        *verdict = kVerdictSpam;
        return sOk;
    case hvn::ResponseAnswer::kProbableSpam:
        *verdict = kVerdictProbableSpam;
        return sOk;
    case hvn::ResponseAnswer::kServerTimeout:
        *verdict = kVerdictNone;
        // A timeout in the cloud counts as success without a verdict, so ExtractReputationVerdict
        // passes this code on instead of turning it into eBadData.
        return sCloudTimeout;
    default:
        *verdict = kVerdictNone;
        ORX_TRACE(GetTracer(), orx::kTraceError)
            << "ConvertResponseToVerdict unspecified cloud verdict " << answer;
        return eBadData;
    }
}

}  // namespace data
}  // namespace repscope
