// What the reputation engine module librepscope offers its host: the class of the engine, its
// interface, the records a check takes and the module's result codes. Success codes have bit 31
// clear, failures set: callers test the sign.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/result_codes.h"
#include "orx/vector.h"

namespace repscope {

constexpr orx::clsid_t kReputationEngineClassId = 0x479496BA;

constexpr orx::result_t sOk = static_cast<orx::result_t>(0x21210000u);
// The cloud answered "server time-out": no verdict.
constexpr orx::result_t sCloudTimeout = static_cast<orx::result_t>(0x21210001u);
// A check before a successful Init, or the cloud client facade is missing.
constexpr orx::result_t eNotInitialized = static_cast<orx::result_t>(0xA1210002u);
constexpr orx::result_t eUnknownParser = static_cast<orx::result_t>(0xA1210003u);
// A query could not be added to the request.
constexpr orx::result_t eAddFailed = static_cast<orx::result_t>(0xA1210004u);
// Nothing to send, an answer that does not decode, or one without a usable verdict.
constexpr orx::result_t eBadData = static_cast<orx::result_t>(0xA1210005u);
// An exception was caught, or a pattern did not compile.
constexpr orx::result_t eException = static_cast<orx::result_t>(0xA12100FFu);

// The item types the parsers know.
enum RequestItemType : std::uint32_t {
    kItemIpv4Address = 1,  // a dotted IPv4 address
    kItemIgnored = 4,      // no parser takes it
    // any other type: an e-mail address or a bare domain
};

// One thing to look up.
struct ReputationRequestItem {
    std::uint32_t type = 0;
    orx::string8_t text;
};

// The calling application. The module copies every member and reads only sendStatistics.
struct ApplicationInfo {
    std::uint32_t words[8] = {};
    bool sendStatistics = false;
};

// The verdicts a check writes.
enum ReputationVerdict : std::int32_t {
    kVerdictNone = 0,
    kVerdictSpam = 3,
    kVerdictProbableSpam = 4,
    kVerdictNotDetected = 6,
};

class IReputationEngine : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xC99CD135;

    // Once: takes the cloud client facade from the locator and makes the request parsers; a
    // second call changes nothing.
    virtual orx::result_t Init(const ApplicationInfo* info) = 0;
    // One request for all `items` within `timeout` (handed to the facade as it is). The verdict
    // is 0 unless the answer gave one; before Init it is not written.
    virtual orx::result_t Check(const orx::vector_t<ReputationRequestItem>* items,
                                std::uint32_t timeout, std::int32_t* verdict) = 0;

protected:
    ~IReputationEngine() = default;
};

static_assert(sizeof(ApplicationInfo) == 36 && offsetof(ApplicationInfo, sendStatistics) == 32);
#if defined(__i386__)
static_assert(sizeof(ReputationRequestItem) == 36 &&
              offsetof(ReputationRequestItem, text) == 4);
#endif

}  // namespace repscope
