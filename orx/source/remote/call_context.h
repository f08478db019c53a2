// What a stub sees of the connection a call came through: the channel and the connection object
// the transport passed. It lives on the dispatching thread's stack for one call.
#pragma once

#include "orx/iobject.h"

namespace orx {

class CallContext final : public IObject {
public:
    // Neither may be null where a stub asks for its registry and channel; both are held for the
    // call by the one who built the context.
    CallContext(IObject* channel, IObject* connection) : channel_(channel), connection_(connection)
    {
    }
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;
    ~CallContext() = default;

    // The context is not counted: it goes with the call.
    std::uint32_t AddRef() override { return 0; }
    std::uint32_t Release() override { return 0; }
    // The channel first, the connection object when the channel lacks the interface.
    result_t QueryInterface(iid_t iid, void** out) override;

private:
    IObject* channel_;
    IObject* connection_;
};

}  // namespace orx
