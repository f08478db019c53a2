/*
 * Extends the factory table with an ordered list of linked registries that serve as a fallback for
 * lookups. The inherited lock guards the links as well as the table's entries. Calls into linked
 * registries work on a copy of the list, taken under the read lock and used after it is released,
 * so a slow link or one that runs a creator does not hold up this registry.
 */
#include "factory_registry.h"

#include <algorithm>

#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace orx {

FactoryRegistry::Links FactoryRegistry::LinkedRegistries()
{
    // The copied smart pointers hold their own references, so a registry unlinked in the meantime
    // stays alive until the caller drops the copy.
    ReadLockGuard lock(this->lock());
    return links_;
}

bool FactoryRegistry::Answers(const Links& links, std::uint32_t class_id)
{
    return std::any_of(links.begin(), links.end(), [class_id](const objptr_t<IFactoryTable>& link) {
        // The question is a real GetFactory call, so it may make a link's factory on the spot; the
        // reference gained is dropped at once.
        objptr_t<IObject> factory;
        return Succeeded(link->GetFactory(class_id, factory.Ref()));
    });
}

void FactoryRegistry::TraceAlreadyRegistered(const char* operation, std::uint32_t class_id)
{
    ORX_TRACE(GetTracer(), kTraceWarning)
        << operation << " @" << AddressText{static_cast<IFactoryTable*>(this)} << " Factory id "
        << class_id << " has already registred";
}

result_t FactoryRegistry::RegisterFactory(std::uint32_t class_id, IObject* factory)
{
    return CallGuarded([&] {
        if (Answers(LinkedRegistries(), class_id))
            TraceAlreadyRegistered("RegisterFactory", class_id);
        return FactoryTable::RegisterFactory(class_id, factory);
    });
}

result_t FactoryRegistry::GetFactory(std::uint32_t class_id, IObject** out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        IObject* own = nullptr;
        // The own table can succeed without an object when a creator yields none, hence the null
        // test. Other failures also move on to the links: an own entry with a null factory gives
        // eInvalidState, yet a link may still answer, and if none does the result is eNotFound.
        if (Succeeded(FactoryTable::GetFactory(class_id, &own)) && own) {
            *out = own;
            return sOk;
        }
        for (const objptr_t<IFactoryTable>& link : LinkedRegistries()) {
            if (Succeeded(link->GetFactory(class_id, out)))
                return sOk;
        }
        return eNotFound;
    });
}

result_t FactoryRegistry::GetFactoryIds(vector_t<std::uint32_t>* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        // This call overwrites the vector, so it has to come before the links' ids are appended.
        const result_t own = FactoryTable::GetFactoryIds(out);
        if (Failed(own))
            return own;
        for (const objptr_t<IFactoryTable>& link : LinkedRegistries()) {
            vector_t<std::uint32_t> ids;
            if (Succeeded(link->GetFactoryIds(&ids)))
                out->append(ids.begin(), ids.end());
        }
        return sOk;
    });
}

result_t FactoryRegistry::Register(IFactoryTable* registry)
{
    if (!registry || registry == static_cast<IFactoryTable*>(this))
        return eInvalidArg;
    return CallGuarded([&] {
        vector_t<std::uint32_t> ids;
        if (Succeeded(registry->GetFactoryIds(&ids))) {
            // The shared ids are looked up before the write lock is taken, because
            // LinkedRegistries takes the same lock for reading and the links run code of their
            // own.
            const Links links = LinkedRegistries();
            for (std::uint32_t id : ids) {
                if (Answers(links, id))
                    TraceAlreadyRegistered("Register", id);
            }
        }
        WriteLockGuard lock(this->lock());
        const auto found = std::find_if(
            links_.begin(), links_.end(),
            [registry](const objptr_t<IFactoryTable>& link) { return link.get() == registry; });
        if (found != links_.end())
            return eFound;
        links_.push_back(objptr_t<IFactoryTable>(registry));
        return sOk;
    });
}

result_t FactoryRegistry::Unregister(IFactoryTable* registry)
{
    return CallGuarded([&] {
        // Declared before the guard and so destroyed after it: the link's reference is released
        // once the lock is free.
        objptr_t<IFactoryTable> removed;
        WriteLockGuard lock(this->lock());
        const auto found = std::find_if(
            links_.begin(), links_.end(),
            [registry](const objptr_t<IFactoryTable>& link) { return link.get() == registry; });
        if (found == links_.end())
            return eNotFound;
        removed = std::move(*found);
        links_.erase(found);
        return sOk;
    });
}

}  // namespace orx
