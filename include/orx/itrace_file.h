#pragma once

#include "orx/iobject.h"
#include "orx/string_fwd.h"

namespace orx {

// The file behind a trace file writer.
class ITraceFile : public IObject {
public:
    static constexpr iid_t interface_id = 0x918A05EE;

    // Switches to the named file: closing line on the old one, opening lines on the new one.
    virtual result_t SetFileName(const char16_t* name) = 0;
    virtual result_t GetFileName(string_t& out) = 0;

protected:
    ~ITraceFile() = default;
};

}  // namespace orx
