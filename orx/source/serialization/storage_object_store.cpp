/*
 * Keeps whole objects as named children of one storage node and steps through them by index. Names
 * are converted to UTF-8 child names, while the content of a child is left to the storage
 * serializer. Attach must succeed before the other store calls, because they use the storage and
 * the serializer that it sets. Enumerators keep only a position and no snapshot, so deleting
 * children between steps changes which child a position means.
 */
#include "storage_object_store.h"

#include <limits>
#include <string>

#include "added_child_removal.h"
#include "orx/exception_mapping.h"
#include "storage_name.h"
#include "xml_text.h"

namespace orx {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A store name as the storage's child name: UTF-8, one UTF-16 unit at a time.
std::string ChildName(const string_t& name)
{
    return xml::EncodeUtf8(name.data(), name.data() + name.size());
}

// The way back from ChildName, for names that the storage reports.
string_t StoreName(const std::string& child_name)
{
    return xml::DecodeUtf8(child_name.data(), child_name.size());
}

}  // namespace

result_t StorageObjectStore::Attach(IStorage* storage)
{
    if (!storage)
        return eInvalidArg;
    Guard guard(lock_);
    storage_ = storage;
    // The storage is already bound when this lookup fails; the factory drops such a store instead
    // of handing it out.
    return GetServiceLocator()->GetInterface(IStorageSerializer::service_id,
                                             IStorageSerializer::class_id,
                                             reinterpret_cast<void**>(serializer_.Ref()));
}

result_t StorageObjectStore::Load(const string_t* name, SerObjectPtr* object)
{
    return CallGuarded([&] {
        if (!name || !object)
            return eInvalidArg;
        Guard guard(lock_);
        objptr_t<IStorage> child;
        const result_t result = storage_->OpenChild(ChildName(*name).c_str(), child.Ref());
        if (Failed(result))
            return result;
        // A holder that already has an object gets it read in place; only an empty holder receives
        // a new one.
        return serializer_->Deserialize(*object, child.get());
    });
}

// The new object is written into a child added after the stored one, and the stored one goes
// only once the write has succeeded: a failed Save keeps what was stored.
result_t StorageObjectStore::Save(const string_t* name, const SerObjectPtr* object)
{
    return CallGuarded([&] {
        if (!name || !object)
            return eInvalidArg;
        Guard guard(lock_);
        const std::string child_name = ChildName(*name);
        objptr_t<IStorage> child;
        const bool replaced = Succeeded(storage_->OpenChild(child_name.c_str(), child.Ref()));
        // Only the answer to whether the name exists is kept; the reference is dropped so that the
        // slot can take the new child.
        child.reset();
        std::uint32_t index = 0;
        // The count before the add is the new child's index: with three children at 0 to 2 it
        // becomes 3, which tells the removal after a failed write which of two equal names to
        // take.
        result_t result = storage_->GetChildCount(&index);
        if (Failed(result))
            return result;
        result = storage_->CreateChild(child_name.c_str(), child.Ref());
        if (Failed(result))
            return result;
        result = serializer_->Serialize(ObjectDescriptorPair{object->get(), object->descriptor()},
                                        child.get());
        child.reset();
        if (Failed(result)) {
            RemoveAddedChild(*storage_, index, child_name.c_str(), replaced);
            return result;
        }
        if (replaced) {
            // Two children carry the name at this point, and the deletion by name relies on the
            // older one being found first.
            const result_t removed = storage_->DeleteChild(child_name.c_str());
            if (Failed(removed))
                return removed;
        }
        return result;
    });
}

result_t StorageObjectStore::Remove(const string_t* name)
{
    return CallGuarded([&] {
        if (!name)
            return eInvalidArg;
        Guard guard(lock_);
        return storage_->DeleteChild(ChildName(*name).c_str());
    });
}

result_t StorageObjectStore::Contains(const string_t* name)
{
    return CallGuarded([&] {
        if (!name)
            return eInvalidArg;
        Guard guard(lock_);
        objptr_t<IStorage> child;
        // A failure to open counts as absent whatever its cause, so a storage error also comes
        // back as sFalse.
        return Succeeded(storage_->OpenChild(ChildName(*name).c_str(), child.Ref())) ? sOk
                                                                                    : sFalse;
    });
}

result_t StorageObjectStore::Enumerate(IStorageEnumerator** out)
{
    return CallGuarded([&] {
        if (!out)
            return eInvalidArg;
        Guard guard(lock_);
        // Bind takes references to both, so a store without them is refused before an enumerator
        // is made.
        if (!serializer_ || !storage_)
            return eUnexpected;
        StorageEnumerator::Made* enumerator = nullptr;
        const result_t result =
            LocatorObjectFactory::Create<StorageEnumerator>(GetServiceLocator(), &enumerator);
        if (Failed(result))
            return result;
        enumerator->Bind(*this, *serializer_, *storage_);
        *out = enumerator;
        return sOk;
    });
}

result_t StorageObjectStore::Clear()
{
    return CallGuarded([&] {
        Guard guard(lock_);
        std::uint32_t count = 0;
        result_t result = storage_->GetChildCount(&count);
        if (Failed(result))
            return result;
        // The count is taken once, while the name is asked at index 0 in each round, because a
        // deletion moves the next child to the front: a, b and c are each met at 0 in turn. A
        // failure stops here and leaves the remaining children stored.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name;
            result = ReadStorageName(
                [&](char* buffer, std::uint32_t* size) {
                    return storage_->GetChildName(0, buffer, size);
                },
                &name);
            if (Failed(result))
                return result;
            result = storage_->DeleteChild(name.c_str());
            if (Failed(result))
                return result;
        }
        return sOk;
    });
}

void StorageEnumerator::Bind(StorageObjectStore& store, IStorageSerializer& serializer,
                             IStorage& storage)
{
    store_ = &store;
    serializer_ = &serializer;
    storage_ = &storage;
    position_ = -1;
}

result_t StorageEnumerator::Reset()
{
    return CallGuarded([&] {
        Guard guard(StoreLock());
        position_ = -1;
        return sOk;
    });
}

result_t StorageEnumerator::MoveNext()
{
    return CallGuarded([&] {
        Guard guard(StoreLock());
        // Incrementing a signed maximum would be undefined, so the position stops there. With two
        // children the calls reach 0 and 1 with sOk, then 2 with sFalse.
        if (position_ < std::numeric_limits<std::int32_t>::max())
            ++position_;
        std::uint32_t count = 0;
        if (Failed(storage_->GetChildCount(&count)))
            return eUnspecifiedError;
        return static_cast<std::uint32_t>(position_) < count ? sOk : sFalse;
    });
}

result_t StorageEnumerator::GetCurrentName(string_t* name)
{
    return CallGuarded([&] {
        if (!name)
            return eInvalidArg;
        Guard guard(StoreLock());
        const auto index = static_cast<std::uint32_t>(position_);
        std::uint32_t size = 0;
        // Asking for the size alone tests whether the position names a child. Before the first or
        // past the last this gives eInvalidIndex, while a failure of the read below is returned as
        // it is.
        if (position_ < 0 || Failed(storage_->GetChildName(index, nullptr, &size)))
            return eInvalidIndex;
        std::string child_name;
        const result_t result = ReadStorageName(
            [&](char* buffer, std::uint32_t* length) {
                return storage_->GetChildName(index, buffer, length);
            },
            &child_name);
        if (Failed(result))
            return result;
        *name = StoreName(child_name);
        return sOk;
    });
}

result_t StorageEnumerator::GetCurrent(string_t* name, SerObjectPtr* object)
{
    return CallGuarded([&] {
        if (!name || !object)
            return eInvalidArg;
        Guard guard(StoreLock());
        objptr_t<IStorage> child;
        // The sign is tested first, since -1 cast to unsigned would become the largest index.
        if (position_ < 0 ||
            Failed(storage_->OpenChildAt(static_cast<std::uint32_t>(position_), child.Ref())))
            return eInvalidIndex;
        std::string child_name;
        const result_t result = ReadStorageName(
            [&](char* buffer, std::uint32_t* length) { return child->GetName(buffer, length); },
            &child_name);
        if (Failed(result))
            return result;
        *name = StoreName(child_name);
        // The name is already set when this read fails, so the result decides whether the object
        // can be used.
        return serializer_->Deserialize(*object, child.get());
    });
}

}  // namespace orx
