/*
 * Runs reputation checks: the item texts become one cloud request and its answer becomes one
 * verdict. Init must succeed first, as it finds the facade and makes the parsers that later checks
 * share. Check makes a new helper, and CheckWith lets the parsers put queries into it, serialises
 * them, sends them through the facade and has the helper read the answer. A failure to serialise,
 * send or read ends the check with that step's code. Queries of one check do not reach the next,
 * because the helper is dropped at the end.
 */
#include "reputation_engine.h"

#include <cstddef>
#include <cstdint>

#include "orx/service_lookup.h"
#include "orx/trace_message.h"

namespace repscope {

namespace {

// Only the ends of the caller's range are read, and the items are the whole records between
// them: an end that is not a whole number of records past the begin (or lies before it) must
// not send the walk past the caller's array.
std::size_t WholeItems(const ReputationRequestItem* begin, const ReputationRequestItem* end)
{
    // The addresses are handled as integers because subtracting record pointers is undefined
    // unless they lie a whole number of records apart in one array. If a record had 24 bytes, an
    // end 60 bytes past the begin would give 60 / 24 = 2, the odd 12 bytes being ignored; an end
    // before the begin gives 0 instead of wrapping round.
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    return last > first ? (last - first) / sizeof(ReputationRequestItem) : 0;
}

}  // namespace

ReputationEngine::~ReputationEngine()
{
    for (data::IRequestParser* parser : parsers_)
        parser->Release();
}

orx::result_t ReputationEngine::Init(const ApplicationInfo* info)
{
    if (!info)
        return orx::eInvalidArg;
    // A repeated call changes nothing: the settings of the first successful Init stay, even when
    // *info differs.
    if (initialized_)
        return sOk;
    return GuardOperation(GetTracer(), "Init std exception caught:", "Init unkown exception caught",
                          [&] {
                              orx::result_t result = InitExternalInterfaces();
                              if (orx::Failed(result))
                                  return result;
                              result = CreateParsers();
                              if (orx::Failed(result))
                                  return result;
                              info_ = *info;
                              // Set last, so that after a failure Check keeps returning
                              // eNotInitialized and Init can be called again.
                              initialized_ = true;
                              return sOk;
                          });
}

orx::result_t ReputationEngine::InitExternalInterfaces()
{
    orx::objptr_t<hvn_facade::IHvnClientFacade> facade;
    if (orx::Failed(orx::LookUpService(GetServiceLocator(), facade))) {
        ORX_TRACE(GetTracer(), orx::kTraceError)
            << "InitExternalInterfaces can't get IHvnClientFacade from service locator";
        return eNotInitialized;
    }
    facade_ = std::move(facade);
    return sOk;
}

orx::result_t ReputationEngine::CreateParsers()
{
    // An Init that failed part of the way may have made some: a retry starts over.
    for (data::IRequestParser* parser : parsers_)
        parser->Release();
    parsers_.clear();
    for (const orx::clsid_t class_id : {data::kDomainParserClassId, data::kIpParserClassId}) {
        // Room is made before the parser exists, so push_back need not grow the vector and throw
        // while the new parser is held only by a raw pointer, which nothing would release.
        parsers_.reserve(parsers_.size() + 1);
        data::IRequestParser* parser = nullptr;
        const orx::result_t result = CreateRequestParser(class_id, GetServiceLocator(), &parser);
        if (orx::Failed(result))
            return result;
        parsers_.push_back(parser);
    }
    return sOk;
}

orx::result_t ReputationEngine::Check(const orx::vector_t<ReputationRequestItem>* items,
                                      std::uint32_t timeout, std::int32_t* verdict)
{
    if (!initialized_)
        return eNotInitialized;
    if (!items || !verdict)
        return orx::eInvalidArg;
    *verdict = kVerdictNone;
    return GuardOperation(GetTracer(), "Check std exception caught ", "Check unknown exception caught ",
                          [&] {
                              orx::objptr_t<data::IHvnHelper> helper;
                              orx::result_t result =
                                  data::HvnHelper::Create(GetServiceLocator(), helper.Ref());
                              if (orx::Succeeded(result))
                                  result = helper->SetApplicationInfo(&info_);
                              if (orx::Failed(result))
                                  return result;
                              return CheckWith(helper.get(), *items, timeout, verdict);
                          });
}

orx::result_t ReputationEngine::CheckWith(data::IHvnHelper* helper,
                                          const orx::vector_t<ReputationRequestItem>& items,
                                          std::uint32_t timeout, std::int32_t* verdict)
{
    const ReputationRequestItem* const first = items.begin();
    const std::size_t count = WholeItems(first, items.end());
    for (std::size_t i = 0; i < count; ++i) {
        // A parser that accepts the item does not stop the next one from being asked, and the
        // domain parser comes first. The result of Parse is not looked at: an item that gives no
        // query is passed over, and eBadData follows below only when the whole request is left
        // without one.
        for (data::IRequestParser* parser : parsers_) {
            if (parser->CanParse(first[i]))
                parser->Parse(first[i], helper);
        }
    }
    orx::vector_t<std::uint8_t> request;
    orx::result_t result = helper->GetSerializedRequest(&request);
    if (orx::Failed(result)) {
        ORX_TRACE(GetTracer(), orx::kTraceError)
            << "Check Failed to serialize hvn request, error code: " << result;
        return result;
    }
    if (request.empty()) {
        ORX_TRACE(GetTracer(), orx::kTraceError) << "Check Failed to parse any request";
        return eBadData;
    }
    const orx::string8_t service("zaf");
    orx::vector_t<std::uint8_t> response;
    result = facade_->MakeSyncRequest(service, orx::ConstByteRange{request.begin(), request.end()},
                                      timeout, &response);
    if (orx::Failed(result)) {
        ORX_TRACE(GetTracer(), orx::kTraceError) << "Check Failed hvn request, error code " << result;
        return result;
    }
    // An empty answer leaves the kVerdictNone that Check stored before the guarded part, and still
    // counts as success.
    result = helper->ExtractReputationVerdict(response, verdict);
    if (orx::Failed(result)) {
        ORX_TRACE(GetTracer(), orx::kTraceError)
            << "Check Failed to extract verdict from response " << result;
        return result;
    }
    if (info_.sendStatistics) {
        result = SendStatistics(helper);
        if (orx::Failed(result)) {
            ORX_TRACE(GetTracer(), orx::kTraceError)
                << "Check Failed to send statistic to hvn " << result;
        }
    }
    return result;
}

orx::result_t ReputationEngine::SendStatistics(data::IHvnHelper*)
{
    return orx::sOk;
}

}  // namespace repscope
