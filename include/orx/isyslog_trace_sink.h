#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/string_fwd.h"

namespace orx {

// The identity and facility under which a syslog sink logs.
class ISyslogTraceSink : public IObject {
public:
    static constexpr iid_t interface_id = 0xFFE4F9EC;

    // `ident` is a zero-terminated text; another identity closes and reopens the log.
    virtual result_t SetIdent(const char* ident) = 0;
    virtual result_t GetIdent(string8_t& out) = 0;
    // A LOG_ facility value (8 LOG_USER, 176 LOG_LOCAL6); another facility reopens the log.
    virtual result_t SetFacility(std::int32_t facility) = 0;
    virtual result_t GetFacility(std::int32_t* out) = 0;

protected:
    ~ISyslogTraceSink() = default;
};

}  // namespace orx
