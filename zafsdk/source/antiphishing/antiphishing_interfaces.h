// The engine interfaces of the two anti-phishing engines, as the scanner calls them. The engines
// come from CreateDeterministicAP and CreateHeuristicAP, each with one reference for its caller.
#pragma once

#include "orx/iobject.h"
#include "zaf_engine/engine_interfaces.h"

namespace zafsdk {

// Whether one URL matches the anti-phishing URL masks.
class IDeterministicAP : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x4527AF8D;

    // Sets `is_phishing` and returns 0, or returns a failure code and leaves it alone.
    virtual orx::result_t Check(const char* url, bool* is_phishing) = 0;

protected:
    ~IDeterministicAP() = default;
};

// Whether a whole message, with the URLs the scanning engine found in it, is phishing.
class IHeuristicAP : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x23E78F4D;

    virtual orx::result_t Check(zaf_engine::CheckDetails* details, bool* is_phishing) = 0;

protected:
    ~IHeuristicAP() = default;
};

}  // namespace zafsdk
