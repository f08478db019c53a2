/*
 * Counts references but never deletes itself: the release that reaches zero only sets a flag, and
 * a log, when given, receives the object's id at each release, so release order can be checked.
 */
#include "orx_test/counted_object.h"

namespace orx_test {

std::uint32_t CountedObject::AddRef() { return ++refs_; }

std::uint32_t CountedObject::Release()
{
    if (release_log_)
        release_log_->push_back(id_);
    const std::uint32_t count = --refs_;
    if (count == 0)
        reached_zero_ = true;
    return count;
}

orx::result_t CountedObject::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == orx::IObject::interface_id) {
        AddRef();
        *out = static_cast<orx::IObject*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

}  // namespace orx_test
