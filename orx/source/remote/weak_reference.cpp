/*
 * Keeps the block's own count apart from the object's strong count, so the block can outlive the
 * object and tell late callers that it is gone.
 */
#include "weak_reference.h"

#include "orx/reference_count.h"

namespace orx {

std::uint32_t WeakReference::Release()
{
    const std::uint32_t count = own_.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

result_t WeakReference::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    if (iid != IObject::interface_id && iid != interface_id) {
        *out = nullptr;
        return eNoInterface;
    }
    AddRef();
    *out = static_cast<IObject*>(this);
    return sOk;
}

result_t WeakReference::Lock(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    // Raises the count only from a nonzero value; a plain increment could take 0 to 1 and hand out
    // an object already being destroyed.
    if (!AddReferenceUnlessZero(strong_)) {
        *out = nullptr;
        return sFalse;
    }
    // The strong reference taken keeps the object and its pointer here.
    IWeakReferenceSource* object = object_.load();
    const result_t result = object->QueryInterface(iid, out);
    // Drops the temporary reference; on success the caller's own comes from QueryInterface.
    object->Release();
    return result;
}

void WeakReference::AttachObject(IWeakReferenceSource* object)
{
    // Pointer first: a Lock that sees a nonzero count must find it set.
    object_.store(object);
    strong_.store(1);
}

std::uint32_t WeakReference::ReleaseStrong()
{
    const std::uint32_t count = strong_.fetch_sub(1) - 1;
    if (count == 0)
        object_.store(nullptr);
    return count;
}

}  // namespace orx
