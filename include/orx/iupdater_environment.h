// The SDK's environment service: product facts and folders, reachable by service id from every
// module.
#pragma once

#include "orx/iobject.h"
#include "orx/string_fwd.h"

namespace orx {

class IUpdaterEnvironment : public IObject {
public:
    static constexpr iid_t interface_id = 0x6DD4BCBB;
    static constexpr iid_t service_id = interface_id;

    // Replaces the one %NAME% reference of `text` by its value ("%Data%": the SDK's data
    // folder) into `out`. eNotImplemented when the text holds no reference of that shape,
    // eNotFound when the name is unknown; `out` is then untouched.
    virtual result_t ExpandString(const char16_t* text, string_t& out) = 0;

protected:
    ~IUpdaterEnvironment() = default;
};

}  // namespace orx
