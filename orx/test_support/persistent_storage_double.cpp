/*
 * Answers storage calls through an inner storage, a new in-memory one unless the test hands over
 * its own, and counts the commits. References are counted too, but a count of 0 destroys nothing.
 */
#include "orx_test/persistent_storage_double.h"

#include "orx_test/memory_storage.h"

namespace orx_test {

PersistentStorageDouble::PersistentStorageDouble() { *inner_.Ref() = MemoryStorage::Create("persistent"); }

PersistentStorageDouble::PersistentStorageDouble(orx::IStorage* inner) : inner_(inner) {}

PersistentStorageDouble::~PersistentStorageDouble() = default;

std::uint32_t PersistentStorageDouble::AddRef() { return ++refs_; }
std::uint32_t PersistentStorageDouble::Release() { return --refs_; }

orx::result_t PersistentStorageDouble::QueryInterface(orx::iid_t iid, void** out)
{
    if (!out)
        return orx::eInvalidArg;
    if (iid != orx::IObject::interface_id && iid != orx::IPersistentStorage::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    AddRef();
    *out = static_cast<orx::IPersistentStorage*>(this);
    return orx::sOk;
}

orx::result_t PersistentStorageDouble::Commit()
{
    // Counted before forwarding, so a commit that fails further down counts as well.
    ++commits_;
    return ForwardingStorage::Commit();
}

}  // namespace orx_test
