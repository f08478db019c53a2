#pragma once

#include "orx/iobject.h"

namespace orx {

class ITraceSink;

// A fan-out sink's list: records go to every listed sink, first added first.
class ITraceSinkList : public IObject {
public:
    static constexpr iid_t interface_id = 0x70C7905A;

    // Appends the sink with a reference added; the same sink may be listed more than once.
    virtual result_t Add(ITraceSink* sink) = 0;
    // Takes out the first entry that is this object; eNotFound when it is not listed.
    virtual result_t Remove(ITraceSink* sink) = 0;

protected:
    ~ITraceSinkList() = default;
};

}  // namespace orx
