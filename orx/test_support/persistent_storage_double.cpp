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

orx::result_t PersistentStorageDouble::CreateChild(const char* name, orx::IStorage** child)
{
    return inner_->CreateChild(name, child);
}
orx::result_t PersistentStorageDouble::DeleteChild(const char* name)
{
    return inner_->DeleteChild(name);
}
orx::result_t PersistentStorageDouble::OpenChild(const char* name, orx::IStorage** child)
{
    return inner_->OpenChild(name, child);
}
orx::result_t PersistentStorageDouble::GetName(char* buffer, std::uint32_t* size)
{
    return inner_->GetName(buffer, size);
}
orx::result_t PersistentStorageDouble::GetChildCount(std::uint32_t* count)
{
    return inner_->GetChildCount(count);
}
orx::result_t PersistentStorageDouble::GetChildName(std::uint32_t index, char* buffer,
                                                    std::uint32_t* size)
{
    return inner_->GetChildName(index, buffer, size);
}
orx::result_t PersistentStorageDouble::OpenChildAt(std::uint32_t index, orx::IStorage** child)
{
    return inner_->OpenChildAt(index, child);
}
orx::result_t PersistentStorageDouble::GetValueCount(std::uint32_t* count)
{
    return inner_->GetValueCount(count);
}
orx::result_t PersistentStorageDouble::GetValueName(std::uint32_t index, char* buffer,
                                                    std::uint32_t* size)
{
    return inner_->GetValueName(index, buffer, size);
}
orx::result_t PersistentStorageDouble::SetValue(const char* name, const orx::Variant* value,
                                                orx::IValueTextConverter* converter)
{
    return inner_->SetValue(name, value, converter);
}
orx::result_t PersistentStorageDouble::GetValue(const char* name, orx::Variant* value,
                                                orx::IValueTextConverter* converter)
{
    return inner_->GetValue(name, value, converter);
}
orx::result_t PersistentStorageDouble::GetValueAt(std::uint32_t index, orx::Variant* value,
                                                  orx::IValueTextConverter* converter)
{
    return inner_->GetValueAt(index, value, converter);
}
orx::result_t PersistentStorageDouble::Commit()
{
    ++commits_;
    return inner_->Commit();
}

}  // namespace orx_test
