/*
 * Makes text storages over a stream, either new or loaded from existing text. Both paths build the
 * root in a holder, set it up and pass its reference to the caller as the last step. They differ
 * in order: a new storage is bound to the stream at once, a loaded one only after the text has
 * been read.
 */
#include "text_storage_factory.h"

#include <memory>

#include "orx/exception_mapping.h"
#include "orx/iio.h"
#include "text_storage.h"

namespace orx {

namespace {

struct ReleaseStorage {
    // Storages are reference counted, so the holder gives up its reference instead of deleting the
    // object.
    void operator()(TextStorage::Made* storage) const { storage->Release(); }
};
using StorageHolder = std::unique_ptr<TextStorage::Made, ReleaseStorage>;

result_t MakeStorage(IServiceLocator* locator, const TextStorageOptions* options,
                     StorageHolder* storage)
{
    TextStorage::Made* made = nullptr;
    const result_t result = TextStorage::Create(locator, options, &made);
    storage->reset(made);
    return result;
}

}  // namespace

result_t TextStorageFactory::CreateStorage(IIO* stream, const TextStorageOptions* options,
                                           IStorage** storage)
{
    // Without auto-commit, changes reach the stream only through an explicit Commit.
    return CreateStorage(stream, options, false, storage);
}

result_t TextStorageFactory::LoadStorage(IIO* stream, bool readOnly,
                                         const TextStorageOptions* options, IStorage** storage)
{
    return LoadStorage(stream, readOnly, options, false, storage);
}

result_t TextStorageFactory::CreateStorage(IIO* stream, const TextStorageOptions* options,
                                           bool autoCommit, IStorage** storage)
{
    return CallGuarded([&] {
        if (!stream || !storage)
            return eInvalidArg;
        // Releases the storage if anything below fails or throws; release() later hands that
        // reference to the caller.
        StorageHolder made;
        const result_t result = MakeStorage(GetServiceLocator(), options, &made);
        if (Failed(result))
            return result;
        made->BindStream(stream, autoCommit);
        // Counts as modified from the start, so with auto-commit even a storage nobody has changed
        // attempts a commit when it is destroyed.
        made->MarkModified();
        *storage = static_cast<IStorage*>(made.release());
        return sOk;
    });
}

result_t TextStorageFactory::LoadStorage(IIO* stream, bool readOnly,
                                         const TextStorageOptions* options, bool autoCommit,
                                         IStorage** storage)
{
    return CallGuarded([&] {
        if (!stream || !storage)
            return eInvalidArg;
        StorageHolder made;
        result_t result = MakeStorage(GetServiceLocator(), options, &made);
        if (Failed(result))
            return result;
        // Reads from the stream's current position. On failure the holder drops the storage along
        // with any partly read tree.
        result = made->Load(*stream);
        if (Failed(result))
            return result;
        // Bound only now: a storage that failed to load never writes to the stream.
        if (!readOnly)
            made->BindStream(stream, autoCommit);
        *storage = static_cast<IStorage*>(made.release());
        // A read-only storage has no stream: it can be changed in memory, but Commit answers
        // eInvalidState and autoCommit has no effect.
        return sOk;
    });
}

}  // namespace orx
