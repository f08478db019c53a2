/*
 * Keeps the two tables behind remote references: exports map local objects to stubs and handles,
 * and imports map the peer's handles to local proxies. RegisterStub and GetProxy add or reuse
 * entries and count references; ReleaseStub and ReleaseProxy take them back. Exports are guarded
 * by export_lock_ and imports by import_lock_. Close withdraws the exports, and with a failure
 * code it also makes further registrations and lookups fail with that code.
 */
#include "stub_registry.h"

#include <vector>

#include "handle_source.h"
#include "iremote_channel.h"
#include "orx/query_interface_cast.h"
#include "orx/service_lookup.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace orx {

StubRegistry::StubRegistry(IServiceLocator* locator, IHandleSource* handles)
    : ObjectRootEx(locator), handle_source_(handles)
{
}

// Stubs may outlive the registry in other hands; closing detaches those still exported.
StubRegistry::~StubRegistry() { Close(eInvalidState); }

result_t StubRegistry::Create(IServiceLocator* locator, IHandleSource* handles, StubRegistry** out)
{
    if (!out)
        return eInvalidArg;
    objptr_t<IHandleSource> source(handles);
    StubRegistry* made = nullptr;
    // Both constructions may throw, and the handler turns that into a result code so that no
    // exception leaves Create.
    try {
        if (!source)
            *source.Ref() = LocatorObjectFactory::New<HandleSource>(locator);
        made = LocatorObjectFactory::New<StubRegistry>(locator, source.get());
    } catch (...) {
        return detail::TraceConstructionException(locator);
    }
    // The lookup writes straight into the new object, so it can run only after construction. On
    // failure that object is released and `*out` is left unwritten.
    const result_t found = LookUpService(locator, made->ps_factory_registry_);
    if (Failed(found)) {
        ORX_TRACE(made->GetTracer(), kTraceError)
            << "ORX remoting: Failed to get psfactory registry.";
        made->Release();
        return found;
    }
    *out = made;
    return sOk;
}

// Export methods call this under export_lock_, under which Close sets the flag, so their check and
// table change are one step. GetProxy holds the other lock, which is why both values are atomic.
result_t StubRegistry::ClosedResult() const
{
    // The code is stored before the flag.
    return closed_.load() ? close_code_.load() : sOk;
}

result_t StubRegistry::GetFactory(iid_t iid, objptr_t<IPSFactory>& out)
{
    objptr_t<IObject> factory;
    const result_t found = ps_factory_registry_->GetFactory(iid, factory.Ref());
    if (Failed(found))
        return found;
    // A lookup that succeeds without a factory counts as an unsupported interface.
    if (!factory)
        return eNoInterface;
    return QueryInterfaceInto(factory.get(), out);
}

result_t StubRegistry::RegisterStub(iid_t iid, IObject* object, Handle64* out)
{
    if (!out || !object)
        return eInvalidArg;
    // The key is the address together with the interface, so one object exported under two
    // interfaces has two entries, handles and counts.
    const ObjectKey key{reinterpret_cast<std::uintptr_t>(object), iid};
    return CallGuarded([&] {
        {
            std::lock_guard<std::recursive_mutex> lock(export_lock_);
            const result_t closed = ClosedResult();
            if (Failed(closed))
                return closed;
            const auto known = exports_by_object_.find(key);
            if (known != exports_by_object_.end()) {
                // Registering the same pair twice gives one handle with a count of 2, and the peer
                // has to release 2 before the stub goes.
                ++known->second.count;
                *out = known->second.handle;
                return sOk;
            }
        }
        // The stub is made outside the lock; a race with another registration keeps the first.
        objptr_t<IPSFactory> factory;
        result_t result = GetFactory(iid, factory);
        if (Failed(result))
            return result;
        Handle64 handle = kNullHandle;
        // Drawn before the table is looked at again, so a registration that loses the race leaves
        // its handle unused.
        result = handle_source_->NextHandle(&handle);
        if (Failed(result))
            return result;
        // Declared before the lock, so that a stub that is dropped goes after it is let go.
        objptr_t<IStub> stub;
        result = factory->CreateStub(iid, object, stub.Ref());
        if (Failed(result))
            return result;

        std::lock_guard<std::recursive_mutex> lock(export_lock_);
        // Asked again because Close may have run while the lock was free; an entry added after
        // that would miss being detached by it.
        const result_t closed = ClosedResult();
        if (Failed(closed))
            return closed;
        // Goes in with no stub and a count of 0, and is completed below once both tables have it.
        // The lock hides the unfinished entry from other threads.
        const auto inserted = exports_by_object_.emplace(key, ExportEntry{nullptr, handle, 0});
        ExportEntry& entry = inserted.first->second;
        if (!inserted.second) {
            ++entry.count;
            *out = entry.handle;
            return sOk;
        }
        bool by_handle = false;
        // The handle table stores an iterator into the object table, so both must gain the entry
        // or neither. A throw or a handle already in use removes the half that was added.
        try {
            by_handle = exports_by_handle_.emplace(handle, inserted.first).second;
        } catch (...) {
            exports_by_object_.erase(inserted.first);
            throw;
        }
        if (!by_handle) {
            exports_by_object_.erase(inserted.first);
            return eAlreadyDone;
        }
        entry.stub.swap(stub);
        entry.count = 1;
        *out = handle;
        return sOk;
    });
}

result_t StubRegistry::GetStub(std::uint32_t handle_low, std::uint32_t handle_high, IStub** out)
{
    if (!out)
        return eInvalidArg;
    std::lock_guard<std::recursive_mutex> lock(export_lock_);
    const result_t closed = ClosedResult();
    if (Failed(closed))
        return closed;
    const auto found = exports_by_handle_.find(MakeHandle(handle_low, handle_high));
    if (found == exports_by_handle_.end())
        return eNotFound;
    IStub* stub = found->second->second.stub.get();
    // Counted while the lock is held; otherwise ReleaseStub on another thread could drop the last
    // reference between the lookup and this line.
    stub->AddRef();
    *out = stub;
    return sOk;
}

// With 3 references held, releasing 2 leaves 1, releasing 3 removes the entry, and releasing 5
// removes it too and leaves a trace.
result_t StubRegistry::ReleaseStub(std::uint32_t handle_low, std::uint32_t handle_high,
                                   std::uint32_t count)
{
    const Handle64 handle = MakeHandle(handle_low, handle_high);
    // Declared outside the locked block, so the stub's last release, and whatever its destruction
    // calls, happens after the lock is let go.
    objptr_t<IStub> removed;
    std::uint32_t held = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(export_lock_);
        const result_t closed = ClosedResult();
        if (Failed(closed))
            return closed;
        const auto found = exports_by_handle_.find(handle);
        if (found == exports_by_handle_.end())
            return eNotFound;
        ExportEntry& entry = found->second->second;
        held = static_cast<std::uint32_t>(entry.count);
        // The count comes from the peer: more than it holds must not leave the stub alive with a
        // negative count.
        if (count < held) {
            // count is below held, which came from a positive std::int32_t, so the cast cannot
            // overflow.
            entry.count -= static_cast<std::int32_t>(count);
            return sOk;
        }
        // The order matters: the stub is moved out while its entry exists, and the object entry is
        // erased through the iterator in the handle entry before that one goes.
        removed.swap(entry.stub);
        exports_by_object_.erase(found->second);
        exports_by_handle_.erase(found);
    }
    if (count > held) {
        ORX_TRACE(GetTracer(), kTraceDebug)
            << "ORX remoting, ReleaseStub: the peer released " << count << " references of handle "
            << Decimal64(handle) << ", which it held " << held << " times";
    }
    return sOk;
}

// importCount is the number of references the peer has handed out, and liveCount the number of
// ReleaseProxy calls still to come. Receiving a handle twice while its proxy is in use gives 2 and
// 1, so one ReleaseProxy returns both references.
result_t StubRegistry::GetProxy(std::uint32_t handle_low, std::uint32_t handle_high,
                                IRemoteChannel* channel, iid_t iid, void** out)
{
    if (!out || !channel)
        return eInvalidArg;
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> lock(import_lock_);
        const result_t closed = ClosedResult();
        if (Failed(closed))
            return closed;
        const Handle64 handle = MakeHandle(handle_low, handle_high);
        const auto inserted =
            imports_by_handle_.emplace(handle, ImportEntry{nullptr, nullptr, iid, 0, 0});
        ImportEntry& entry = inserted.first->second;
        if (entry.proxy && entry.iid != iid) {
            // A peer that names the handle of one interface as another's would have this side
            // call through the wrong interface. The reference it handed out goes back with the
            // proxy's.
            ++entry.importCount;
            ORX_TRACE(GetTracer(), kTraceWarning)
                << "ORX remoting, GetProxy: handle " << Decimal64(handle) << " of interface "
                << entry.iid << " given for interface " << iid << ", refused";
            return eRemotingProtocolError;
        }
        if (entry.proxy) {
            ++entry.importCount;
            // A count of 1 is a proxy that had lost its last holder and waits in ReleaseProxy.
            if (entry.object->AddRef() == 1)
                ++entry.liveCount;
            *out = entry.proxy;
            return sOk;
        }
        // Made under the lock, so that a handle never gets two proxies; the factory may come
        // back into the registry on this thread.
        objptr_t<IPSFactory> factory;
        void* proxy = nullptr;
        result_t result = GetFactory(iid, factory);
        if (Succeeded(result))
            result = factory->CreateProxy(iid, channel, handle_low, handle_high, &proxy);
        // The placeholder is removed, so a later call for this handle starts afresh.
        if (Failed(result) || !proxy) {
            imports_by_handle_.erase(inserted.first);
            return Failed(result) ? result : eUnexpected;
        }
        // The cast from void* does not adjust the address, so CreateProxy must return a pointer
        // that is also valid as an IObject.
        entry = ImportEntry{proxy, static_cast<IObject*>(proxy), iid, 1, 1};
        *out = proxy;
        return sOk;
    });
}

result_t StubRegistry::ReleaseProxy(std::uint32_t handle_low, std::uint32_t handle_high,
                                    IRemoteChannel* channel)
{
    if (!channel)
        return eInvalidArg;
    // A handle without an entry still gives back one reference.
    std::uint32_t released = 1;
    {
        std::lock_guard<std::recursive_mutex> lock(import_lock_);
        const auto found = imports_by_handle_.find(MakeHandle(handle_low, handle_high));
        if (found != imports_by_handle_.end()) {
            ImportEntry& entry = found->second;
            // Suppose a proxy drops to 0 and GetProxy revives it before this lock is taken:
            // liveCount is then 2, falls to 1 here, and sFalse tells that the proxy is in use
            // again and must stay.
            if (--entry.liveCount > 0)
                return sFalse;
            released = static_cast<std::uint32_t>(entry.importCount);
            imports_by_handle_.erase(found);
        }
    }
    // Sent after the lock is let go, so other threads can use the import table meanwhile. There is
    // no check for a closed registry, so references are still returned after Close.
    channel->ReleaseRemoteStub(handle_low, handle_high, released);
    return sOk;
}

void StubRegistry::Close(result_t code)
{
    ExportMap withdrawn;
    {
        std::lock_guard<std::recursive_mutex> lock(export_lock_);
        // A success code withdraws the present exports but leaves the registry open for new ones.
        if (Failed(code)) {
            close_code_.store(code);
            closed_.store(true);
        }
        // Both tables are emptied under one lock, because the handle table's iterators now point
        // into `withdrawn` and would dangle once it is destroyed.
        withdrawn.swap(exports_by_object_);
        exports_by_handle_.clear();
    }
    // Runs without the lock, so a stub may call back into the registry. Detach comes before the
    // release because a caller of GetStub may still hold the stub. The import table is left alone.
    for (auto& exported : withdrawn) {
        exported.second.stub->Detach();
        exported.second.stub = nullptr;
    }
}

}  // namespace orx
