/*
 * Answers descriptor lookups from the object's own table and, on a miss, from registered providers
 * asked in order. One lock covers both the table and the provider list. A thread-local chain
 * records the registries whose providers the current thread is asking, which ends the search when
 * registries list each other. An id that a provider already knows is traced as a warning but does
 * not stop a registration.
 */
#include "meta_info_registry.h"

#include <algorithm>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"
#include "orx/objptr.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace orx {

namespace {

// The source position of the check that refuses id 0.
constexpr const char* kRegistrySource = "metainfo_registry_impl";
constexpr std::int32_t kZeroIdCheckLine = 113;

// The registries whose providers this thread is asking. Registries that list each other (even
// through others) meet themselves again on a miss; the second meeting adds nothing, so every
// lookup ends.
class ProvidersAsked {
public:
    // Pushes this object onto the thread's chain, and the destructor puts the previous head back.
    // Instances must therefore end in reverse order of creation, which locals do.
    explicit ProvidersAsked(const void* registry) : registry_(registry), outer_(innermost_)
    {
        innermost_ = this;
    }
    ProvidersAsked(const ProvidersAsked&) = delete;
    ProvidersAsked& operator=(const ProvidersAsked&) = delete;
    ~ProvidersAsked() { innermost_ = outer_; }

    static bool Includes(const void* registry)
    {
        for (const ProvidersAsked* asked = innermost_; asked; asked = asked->outer_) {
            if (asked->registry_ == registry)
                return true;
        }
        return false;
    }

private:
    const void* registry_;
    ProvidersAsked* outer_;
    // One chain per thread, so another thread asking the same registry is not mistaken for a loop.
    static thread_local ProvidersAsked* innermost_;
};

thread_local ProvidersAsked* ProvidersAsked::innermost_ = nullptr;

}  // namespace

MetaInfoRegistry::~MetaInfoRegistry()
{
    for (IMetaInfoProvider* provider : providers_)
        provider->Release();
}

bool MetaInfoRegistry::ProviderKnows(std::uint32_t id)
{
    // False here means that this registry adds nothing new: its providers are already being asked
    // further up the call stack.
    if (ProvidersAsked::Includes(this))
        return false;
    const ProvidersAsked asking(this);
    for (IMetaInfoProvider* provider : providers_) {
        const objptr_t<IMetaInfoProvider> held(provider);
        const MetaInfo* descriptor = nullptr;
        if (Succeeded(held->GetMetaInfo(id, &descriptor)))
            return true;
    }
    return false;
}

void MetaInfoRegistry::TraceAlreadyRegistered(const char* operation, std::uint32_t id)
{
    ORX_TRACE(GetTracer(), kTraceWarning)
        << operation << " @" << AddressText{static_cast<IMetaInfoProvider*>(this)}
        << " Meta info id " << id << " has already registred";
}

result_t MetaInfoRegistry::GetAllMetaInfo(vector_t<std::uint32_t>* ids)
{
    if (!ids)
        return eInvalidArg;
    return CallGuarded([&] {
        {
            ReadLockGuard guard(lock());
            // Replaces the contents of `ids`, so it has to come before the appending below.
            CopyOwnIds(*ids);
        }
        if (ProvidersAsked::Includes(this))
            return sOk;
        const ProvidersAsked asking(this);
        ReadLockGuard guard(lock());
        for (IMetaInfoProvider* provider : providers_) {
            const objptr_t<IMetaInfoProvider> held(provider);
            // A list of its own for each provider, because a provider may overwrite the one it is
            // given, as CopyOwnIds does. Whatever a failing provider wrote is dropped with it.
            vector_t<std::uint32_t> provided;
            if (Succeeded(held->GetAllMetaInfo(&provided)))
                ids->append(provided.begin(), provided.end());
        }
        return sOk;
    });
}

result_t MetaInfoRegistry::GetMetaInfo(std::uint32_t id, const MetaInfo** out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        if (id == 0)
            throw CheckFailedException(kRegistrySource, kZeroIdCheckLine);
        {
            ReadLockGuard guard(lock());
            if (const MetaInfo* own = FindOwn(id)) {
                *out = own;
                return sOk;
            }
        }
        // Say A and B list each other and neither holds id 7. A marks itself and asks B, B marks
        // itself and asks A, and A finds its own mark here and answers eNotFound; both calls then
        // return the miss.
        if (ProvidersAsked::Includes(this))
            return eNotFound;
        const ProvidersAsked asking(this);
        ReadLockGuard guard(lock());
        for (IMetaInfoProvider* provider : providers_) {
            const objptr_t<IMetaInfoProvider> held(provider);
            if (Succeeded(held->GetMetaInfo(id, out)))
                return sOk;
        }
        return eNotFound;
    });
}

result_t MetaInfoRegistry::RegisterMetaInfo(const MetaInfo* descriptor)
{
    if (!descriptor)
        return eInvalidArg;
    return CallGuarded([&] {
        {
            // The own table is not asked, as InsertOwn refuses a duplicate there. This guard must
            // end before the write lock is taken, since one thread cannot hold both.
            ReadLockGuard guard(lock());
            if (ProviderKnows(descriptor->serialization_id))
                TraceAlreadyRegistered("RegisterMetaInfo", descriptor->serialization_id);
        }
        WriteLockGuard guard(lock());
        return InsertOwn(descriptor);
    });
}

result_t MetaInfoRegistry::Register(IMetaInfoProvider* provider)
{
    // Listed in itself, every lookup of a missing id would ask itself again without end.
    if (!provider || provider == static_cast<IMetaInfoProvider*>(this))
        return eInvalidArg;
    return CallGuarded([&] {
        // A provider that cannot list its ids is registered without the notices.
        vector_t<std::uint32_t> ids;
        // Asked before this registry's lock is taken: the provider may be a registry that lists
        // this one and calls back into it.
        if (Failed(provider->GetAllMetaInfo(&ids)))
            ids.clear();
        {
            ReadLockGuard guard(lock());
            for (const std::uint32_t id : ids) {
                if (ProviderKnows(id))
                    TraceAlreadyRegistered("Register", id);
            }
        }
        WriteLockGuard guard(lock());
        if (std::find(providers_.begin(), providers_.end(), provider) != providers_.end())
            return eFound;
        // The reference is taken after the list has grown, so if push_back throws there is none to
        // give back.
        providers_.push_back(provider);
        provider->AddRef();
        return sOk;
    });
}

result_t MetaInfoRegistry::Unregister(IMetaInfoProvider* provider)
{
    return CallGuarded([&] {
        {
            WriteLockGuard guard(lock());
            // Register refuses null, so a null provider is not found here and gives eNotFound.
            const auto listed = std::find(providers_.begin(), providers_.end(), provider);
            if (listed == providers_.end())
                return eNotFound;
            providers_.erase(listed);
        }
        // Released once the lock is let go: the provider's destruction may take locks of its
        // own.
        provider->Release();
        return sOk;
    });
}

}  // namespace orx
