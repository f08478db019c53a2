#include "zafsdk/source/updater/persistent_storage.h"

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/ixml_storage_factory.h"

namespace zafsdk {
namespace {

constexpr const char* kSource = "zafsdk/source/updater/persistent_storage";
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
        throw orx::CheckResultFailedException(kSource, kOpenLine, result);
    return storage;
}

void UpdaterPersistentStorage::Reload()
{
    orx::objptr_t<orx::IStorage> fresh = Open();
    std::lock_guard<std::mutex> guard(mutex_);
    inner_.swap(fresh);
}

orx::objptr_t<orx::IStorage> UpdaterPersistentStorage::Inner() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return inner_;
}

orx::result_t UpdaterPersistentStorage::CreateChild(const char* name, orx::IStorage** child)
{
    return Inner()->CreateChild(name, child);
}

orx::result_t UpdaterPersistentStorage::DeleteChild(const char* name)
{
    return Inner()->DeleteChild(name);
}

orx::result_t UpdaterPersistentStorage::OpenChild(const char* name, orx::IStorage** child)
{
    return Inner()->OpenChild(name, child);
}

orx::result_t UpdaterPersistentStorage::GetName(char* buffer, std::uint32_t* size)
{
    return Inner()->GetName(buffer, size);
}

orx::result_t UpdaterPersistentStorage::GetChildCount(std::uint32_t* count)
{
    return Inner()->GetChildCount(count);
}

orx::result_t UpdaterPersistentStorage::GetChildName(std::uint32_t index, char* buffer,
                                                     std::uint32_t* size)
{
    return Inner()->GetChildName(index, buffer, size);
}

orx::result_t UpdaterPersistentStorage::OpenChildAt(std::uint32_t index, orx::IStorage** child)
{
    return Inner()->OpenChildAt(index, child);
}

orx::result_t UpdaterPersistentStorage::GetValueCount(std::uint32_t* count)
{
    return Inner()->GetValueCount(count);
}

orx::result_t UpdaterPersistentStorage::GetValueName(std::uint32_t index, char* buffer,
                                                     std::uint32_t* size)
{
    return Inner()->GetValueName(index, buffer, size);
}

orx::result_t UpdaterPersistentStorage::SetValue(const char* name, const orx::Variant* value,
                                                 orx::IValueTextConverter* converter)
{
    return Inner()->SetValue(name, value, converter);
}

orx::result_t UpdaterPersistentStorage::GetValue(const char* name, orx::Variant* value,
                                                 orx::IValueTextConverter* converter)
{
    return Inner()->GetValue(name, value, converter);
}

orx::result_t UpdaterPersistentStorage::GetValueAt(std::uint32_t index, orx::Variant* value,
                                                   orx::IValueTextConverter* converter)
{
    return Inner()->GetValueAt(index, value, converter);
}

orx::result_t UpdaterPersistentStorage::Commit() { return Inner()->Commit(); }

}  // namespace zafsdk
