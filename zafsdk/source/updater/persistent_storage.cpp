/*
 * Presents the tree of one XML file as a storage that can be refreshed while calls are in
 * progress. The constructor and Reload both fetch the tree through Open; Reload then exchanges it
 * for the held one under the mutex, and ForwardedStorage hands out its own reference taken under
 * the same mutex. A failed first open leaves an empty in-memory tree, while a failed reload keeps
 * the current one; in both cases the result is kept for failure().
 */
#include "zafsdk/source/updater/persistent_storage.h"

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/ixml_storage_factory.h"

namespace zafsdk {
namespace {

constexpr const char* kPersistentStorageSource = "zafsdk/source/updater/persistent_storage";
constexpr std::int32_t kOpenLine = 15;

}  // namespace

UpdaterPersistentStorage* UpdaterPersistentStorage::Create(orx::IServiceLocator* locator,
                                                           const std::string& path)
{
    return orx::SimpleObjectFactory::New<UpdaterPersistentStorage>(locator, path);
}

UpdaterPersistentStorage::UpdaterPersistentStorage(orx::IServiceLocator* locator, std::string path)
    : ObjectRootEx(locator), path_(std::move(path))
{
    failure_ = Open(inner_);
    if (orx::Failed(failure_)) {
        // Nothing of the file is lost: the modules see an empty tree, and no commit reaches it.
        orx::objptr_t<orx::IXmlStorageFactory> factory;
        *factory.Ref() = orx::GetInterface<orx::IXmlStorageFactory>(GetServiceLocator());
        orx::ThrowIfFailed(factory->OpenFromText("<root/>", inner_.Ref()),
                           kPersistentStorageSource, kOpenLine);
    }
}

orx::result_t UpdaterPersistentStorage::Open(orx::objptr_t<orx::IStorage>& storage) const
{
    orx::objptr_t<orx::IXmlStorageFactory> factory;
    *factory.Ref() = orx::GetInterface<orx::IXmlStorageFactory>(GetServiceLocator());
    const orx::string_t path = qd_sdk::FromUtf8StdString(path_);
    return factory->OpenFromFile(&path, false, storage.Ref());
}

void UpdaterPersistentStorage::Reload()
{
    orx::objptr_t<orx::IStorage> fresh;
    const orx::result_t result = Open(fresh);
    std::lock_guard<std::mutex> guard(mutex_);
    // Stored before the throw, so failure() reports the failed reload even though inner_ is
    // unchanged.
    failure_ = result;
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kPersistentStorageSource, kOpenLine, result)
            << "the update modules' state '" << path_.c_str()
            << "' cannot be read; repair or remove it";
    // fresh was declared before guard, so it is destroyed after the mutex is released, and the old
    // tree is let go outside the lock.
    inner_.swap(fresh);
}

orx::result_t UpdaterPersistentStorage::failure() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return failure_;
}

orx::objptr_t<orx::IStorage> UpdaterPersistentStorage::ForwardedStorage() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return inner_;
}

}  // namespace zafsdk
