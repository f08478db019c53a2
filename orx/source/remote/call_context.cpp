#include "call_context.h"

namespace orx {

result_t CallContext::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    result_t result = eNoInterface;
    if (first_)
        result = first_->QueryInterface(iid, out);
    if (result == eNoInterface && second_)
        result = second_->QueryInterface(iid, out);
    return result;
}

}  // namespace orx
