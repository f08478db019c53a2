// The stub registry of one connection. Exports and imports each have a recursive mutex of their
// own, and no operation holds both.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "ihandle_source.h"
#include "ips_factory.h"
#include "istub_registry.h"
#include "orx/interface_list.h"
#include "orx/ips_factory_registry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace orx {

class StubRegistry : public IStubRegistry, public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IStubRegistry>;
    using CreationPolicy = LocatorObjectFactory;

    // A registry of the locator's services whose export handles come from `handles` (null: a
    // source of its own, whose first handle is 1). It needs the proxy/stub factory registry
    // service; without it the creation fails with the locator's code.
    static result_t Create(IServiceLocator* locator, IHandleSource* handles, StubRegistry** out);

    result_t RegisterStub(iid_t iid, IObject* object, Handle64* out) override;
    result_t GetStub(std::uint32_t handle_low, std::uint32_t handle_high, IStub** out) override;
    // A count that reaches or passes the references the peer holds removes the stub.
    result_t ReleaseStub(std::uint32_t handle_low, std::uint32_t handle_high,
                         std::uint32_t count) override;
    result_t GetProxy(std::uint32_t handle_low, std::uint32_t handle_high,
                      IRemoteChannel* channel, iid_t iid, void** out) override;
    result_t ReleaseProxy(std::uint32_t handle_low, std::uint32_t handle_high,
                          IRemoteChannel* channel) override;

    // Withdraws every export: each stub is detached and released. A negative code closes the
    // registry: exports are refused with that code from then on, while proxies can still go.
    void Close(result_t code);

protected:
    StubRegistry(IServiceLocator* locator, IHandleSource* handles);
    // Closes with eInvalidState.
    ~StubRegistry();

private:
    struct ExportEntry {
        objptr_t<IStub> stub;
        Handle64 handle;
        // References the peer holds.
        std::int32_t count;
    };

    // The proxy's own count governs its life: the entry holds no reference.
    struct ImportEntry {
        // As handed to callers, and as an IObject (the same object).
        void* proxy;
        IObject* object;
        // The interface the proxy stands for: the one the handle is imported as.
        iid_t iid;
        // References the peer has handed out for the handle.
        std::int32_t importCount;
        // Times the proxy was brought from no holder to one.
        std::int32_t liveCount;
    };

    // The interface pointer as an unsigned value first, then the interface id.
    using ObjectKey = std::pair<std::uintptr_t, iid_t>;
    using ExportMap = std::map<ObjectKey, ExportEntry>;

    // The factory of interface `iid`.
    result_t GetFactory(iid_t iid, objptr_t<IPSFactory>& out);
    // The close code when closed, else sOk.
    result_t ClosedResult() const;

    objptr_t<IPSFactoryRegistry> ps_factory_registry_;
    objptr_t<IHandleSource> handle_source_;
    std::recursive_mutex import_lock_;
    std::recursive_mutex export_lock_;
    ExportMap exports_by_object_;
    std::map<Handle64, ExportMap::iterator> exports_by_handle_;
    std::map<Handle64, ImportEntry> imports_by_handle_;
    // Written under export_lock_; read by imports too, which do not take that lock.
    std::atomic<result_t> close_code_{eInvalidState};
    std::atomic<bool> closed_{false};
};

}  // namespace orx
