/*
 * Keeps an in-memory table of services and serves it both as a locator and as the registry that
 * fills it. RegisterService adds one entry per service id, GetInterface searches the entries in
 * order, and UnregisterService takes out all entries of a class together. Each entry owns one
 * reference to its object. A refusal code that is set to a failure makes its call return before
 * the table is touched.
 */
#include "orx_test/service_table_double.h"

#include <algorithm>

namespace orx_test {

ServiceTableDouble::~ServiceTableDouble()
{
    for (const Entry& entry : entries_)
        entry.object->Release();
}

std::uint32_t ServiceTableDouble::AddRef() { return ++refs_; }

std::uint32_t ServiceTableDouble::Release() { return --refs_; }

orx::result_t ServiceTableDouble::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::IServiceLocator::interface_id) {
        AddRef();
        *out = static_cast<orx::IServiceLocator*>(this);
        return orx::sOk;
    }
    if (iid == orx::IServiceRegistry::interface_id) {
        AddRef();
        *out = static_cast<orx::IServiceRegistry*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t ServiceTableDouble::GetInterface(orx::iid_t service_id, orx::clsid_t class_id,
                                               void** out)
{
    if (service_id == orx::IServiceRegistry::service_id) {
        if (orx::Failed(registry_refusal_))
            return registry_refusal_;
        return QueryInterface(service_id, out);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        // A class_id of 0 matches any class, so the entry registered first wins. The lock is held
        // through the object's QueryInterface, so UnregisterService on another thread cannot
        // release the object in between.
        if (entry.service_id == service_id && (class_id == 0 || entry.class_id == class_id))
            return entry.object->QueryInterface(service_id, out);
    }
    return orx::eNoInterface;
}

orx::result_t ServiceTableDouble::RegisterService(orx::clsid_t class_id, const orx::iid_t* first,
                                                  const orx::iid_t* last, orx::IObject* object)
{
    if (orx::Failed(register_refusal_))
        return register_refusal_;
    std::lock_guard<std::mutex> lock(mutex_);
    const bool taken = std::any_of(entries_.begin(), entries_.end(),
                                   [class_id](const Entry& e) { return e.class_id == class_id; });
    if (taken)
        return orx::eAlreadyDone;
    for (const orx::iid_t* id = first; id != last; ++id) {
        // One reference per entry: three ids give three entries and three references, matched by
        // one Release each on removal.
        object->AddRef();
        entries_.push_back({*id, class_id, object});
    }
    return orx::sOk;
}

orx::result_t ServiceTableDouble::UnregisterService(orx::clsid_t class_id)
{
    if (orx::Failed(unregister_refusal_))
        return unregister_refusal_;
    std::vector<Entry> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The stable form keeps the remaining entries in order of registration, which decides
        // lookups with a class_id of 0.
        auto kept = std::stable_partition(entries_.begin(), entries_.end(), [class_id](const Entry& e) {
            return e.class_id != class_id;
        });
        removed.assign(kept, entries_.end());
        entries_.erase(kept, entries_.end());
    }
    for (const Entry& entry : removed)
        entry.object->Release();
    return removed.empty() ? orx::sFalse : orx::sOk;
}

std::size_t ServiceTableDouble::registrations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace orx_test
