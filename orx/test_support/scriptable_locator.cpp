/*
 * Answers service lookups from a table that Provide and Fail fill, and records each request
 * whether or not it can be answered. Forget returns a service to the default answer, eNoInterface.
 * One mutex guards both the table and the requests.
 */
#include "orx_test/scriptable_locator.h"

namespace orx_test {

std::uint32_t ScriptableLocator::AddRef() { return ++refs_; }

std::uint32_t ScriptableLocator::Release() { return --refs_; }

orx::result_t ScriptableLocator::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == 0 || iid == orx::IServiceLocator::interface_id) {
        AddRef();
        *out = static_cast<orx::IServiceLocator*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t ScriptableLocator::GetInterface(orx::iid_t service_id, orx::clsid_t class_id,
                                              void** out)
{
    Answer answer{nullptr, orx::eNoInterface};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.emplace_back(service_id, class_id);
        auto it = answers_.find(service_id);
        if (it != answers_.end())
            answer = it->second;
    }
    // Asked after the lock is released, so the object's QueryInterface may call this locator
    // again. Without an object, out is left unwritten.
    if (answer.object)
        return answer.object->QueryInterface(service_id, out);
    return answer.code;
}

void ScriptableLocator::Provide(orx::iid_t service_id, orx::IObject* object)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier answer, a failure set by Fail included; the class id asked for plays no
    // part.
    answers_[service_id] = {object, orx::sOk};
}

void ScriptableLocator::Fail(orx::iid_t service_id, orx::result_t code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[service_id] = {nullptr, code};
}

void ScriptableLocator::Forget(orx::iid_t service_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.erase(service_id);
}

std::vector<std::pair<orx::iid_t, orx::clsid_t>> ScriptableLocator::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

}  // namespace orx_test
