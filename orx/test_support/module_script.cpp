/*
 * Answers factory requests from a table the test fills through Answer and logs each requested
 * class id; one mutex guards both.
 */
#include "orx_test/module_script.h"

namespace orx_test {

orx::result_t ModuleScript::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid == orx::IObject::interface_id || iid == IModuleScript::interface_id) {
        AddRef();
        *out = static_cast<IModuleScript*>(this);
        return orx::sOk;
    }
    *out = nullptr;
    return orx::eNoInterface;
}

orx::result_t ModuleScript::GetFactory(orx::clsid_t class_id, orx::IObjectFactory** out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the lookup, so ids without an answer appear too.
    asked_.push_back(class_id);
    const auto reply = replies_.find(class_id);
    if (reply == replies_.end())
        return orx::eNotImplemented;
    *out = reply->second.factory;
    // The caller gets its own reference, even when the programmed result is a failure.
    if (*out)
        (*out)->AddRef();
    return reply->second.result;
}

void ModuleScript::Answer(orx::clsid_t class_id, orx::result_t result,
                          orx::IObjectFactory* factory)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A later answer for the same class id replaces the earlier one.
    replies_[class_id] = Reply{result, factory};
}

std::vector<orx::clsid_t> ModuleScript::asked() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

}  // namespace orx_test
