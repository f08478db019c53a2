// The control block of an object that other threads may still reach while it is destroyed (the
// stream objects and the reactor's waker): it holds the object's strong count, so that a holder
// of only the block can take a strong reference while the object lives and learns when it has
// gone. The block itself lives on while anyone holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "ipoll_handler.h"
#include "orx/exception_mapping.h"
#include "orx/interface_list.h"
#include "orx/module_object_count.h"
#include "orx/object.h"

namespace orx {

class WeakReference final : public IObject {
public:
    // The block answers the weak-source id with itself.
    static constexpr iid_t interface_id = IWeakReferenceSource::interface_id;

    // A block with no object (strong count 0) and one reference of its own; counted in the
    // module's live objects until its last Release.
    WeakReference() { IncrementModuleObjectCount(); }
    WeakReference(const WeakReference&) = delete;
    WeakReference& operator=(const WeakReference&) = delete;

    // The block's own count.
    std::uint32_t AddRef() override { return own_.fetch_add(1) + 1; }
    std::uint32_t Release() override;
    result_t QueryInterface(iid_t iid, void** out) override;

    // A strong reference to the living object as interface `iid` into *out; sFalse with null
    // when the object has gone; eInvalidArg for a null `out`.
    result_t Lock(iid_t iid, void** out);

    // The object's side: its creation reference, AddRef and Release.
    void AttachObject(IWeakReferenceSource* object);
    std::uint32_t AddStrong() { return strong_.fetch_add(1) + 1; }
    // The new count; at 0 the object is no longer reachable and destroys itself.
    std::uint32_t ReleaseStrong();

private:
    ~WeakReference() { DecrementModuleObjectCount(); }

    std::atomic<IWeakReferenceSource*> object_{nullptr};
    std::atomic<std::uint32_t> strong_{0};
    std::atomic<std::uint32_t> own_{1};
};

// The object's own reference to its block, and the weak-source operation over it.
class WeakReferenceSlot {
public:
    WeakReferenceSlot(const WeakReferenceSlot&) = delete;
    WeakReferenceSlot& operator=(const WeakReferenceSlot&) = delete;

    WeakReference* weak_reference() const { return block_; }
    // GetWeakReference of the object.
    result_t HandOutWeakReference(WeakReference** out) const
    {
        if (!out)
            return eInvalidArg;
        block_->AddRef();
        *out = block_;
        return sOk;
    }

protected:
    WeakReferenceSlot() = default;
    ~WeakReferenceSlot()
    {
        if (block_)
            block_->Release();
    }

private:
    template <class>
    friend class WeaklyReferenced;

    WeakReference* block_ = nullptr;
};

// T (an IWeakReferenceSource and a WeakReferenceSlot, listing its interfaces in T::Interfaces)
// counted through its block: every facet's AddRef and Release change the block's strong count,
// and at 0 the object is destroyed and freed. Counted in the module's live objects.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
template <class T>
class WeaklyReferenced final : private detail::ObjectModuleAutoLock, public T {
    static_assert(!std::is_destructible_v<T>,
                  "a reference-counted class must have a non-public destructor");

public:
    template <class... Args>
    explicit WeaklyReferenced(WeakReference* block, Args&&... args)
        : T(std::forward<Args>(args)...)
    {
        block->AddRef();
        this->block_ = block;
    }

    std::uint32_t AddRef() override { return this->weak_reference()->AddStrong(); }

    std::uint32_t Release() override
    {
        const std::uint32_t count = this->weak_reference()->ReleaseStrong();
        if (count == 0)
            delete this;
        return count;
    }

    result_t QueryInterface(iid_t iid, void** out) override
    {
        return detail::QueryListedInterface<typename T::Interfaces>(this, iid, out,
                                                                    detail::OnMiss::kClearOut);
    }

private:
    ~WeaklyReferenced() = default;
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Makes T with its block: the block, then the object from `args`, linked with the creator's one
// strong reference in *out. A failure is traced through `locator` (may be null) as a
// construction exception and its code returned.
template <class T, class... Args>
result_t MakeWeaklyReferenced(IServiceLocator* locator, WeaklyReferenced<T>** out,
                              Args&&... args) noexcept
{
    WeakReference* block = nullptr;
    WeaklyReferenced<T>* object = nullptr;
    try {
        block = new WeakReference();
        object = new WeaklyReferenced<T>(block, std::forward<Args>(args)...);
    } catch (...) {
        if (block)
            block->Release();
        return detail::TraceConstructionException(locator);
    }
    block->AttachObject(object);
    block->Release();
    *out = object;
    return sOk;
}

}  // namespace orx
