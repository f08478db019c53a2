// What a stub sees of the connection it serves a call for: the channel first, then the object the
// transport passed with the request. Lives on the dispatcher's stack for one call.
#pragma once

#include "orx/iobject.h"
#include "orx/objptr.h"

namespace orx {

class CallContext final : public IObject {
public:
    CallContext(IObject* first, IObject* second) : first_(first), second_(second) {}
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;
    ~CallContext() = default;

    // Not counted: the context lives as long as the call.
    std::uint32_t AddRef() override { return 0; }
    std::uint32_t Release() override { return 0; }
    // The first object's answer, or the second's when the first has no such interface.
    result_t QueryInterface(iid_t iid, void** out) override;

private:
    objptr_t<IObject> first_;
    objptr_t<IObject> second_;
};

}  // namespace orx
