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
    : ObjectRootEx(locator), path_(std::move(path)), inner_(Open())
{
}

orx::objptr_t<orx::IStorage> UpdaterPersistentStorage::Open() const
{
    orx::objptr_t<orx::IXmlStorageFactory> factory;
    *factory.Ref() = orx::GetInterface<orx::IXmlStorageFactory>(GetServiceLocator());
    const orx::string_t path = qd_sdk::FromUtf8StdString(path_);
    orx::objptr_t<orx::IStorage> storage;
    const orx::result_t result = factory->OpenFromFile(&path, false, storage.Ref());
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kPersistentStorageSource, kOpenLine, result);
    return storage;
}

void UpdaterPersistentStorage::Reload()
{
    orx::objptr_t<orx::IStorage> fresh = Open();
    std::lock_guard<std::mutex> guard(mutex_);
    inner_.swap(fresh);
}

orx::objptr_t<orx::IStorage> UpdaterPersistentStorage::ForwardedStorage() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return inner_;
}

}  // namespace zafsdk
