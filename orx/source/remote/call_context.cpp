/*
 * Answers a stub's interface queries from two borrowed objects in turn.
 */
#include "call_context.h"

namespace orx {

result_t CallContext::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    result_t result = channel_ ? channel_->QueryInterface(iid, out) : eNoInterface;
    // Any other failure of the channel is final.
    if (result == eNoInterface && connection_)
        result = connection_->QueryInterface(iid, out);
    return result;
}

}  // namespace orx
