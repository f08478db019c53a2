// Binds a run-time module by name and publishes objects as services of the root service
// locator. A maker that loaded a module closes it when it is destroyed, so it must outlive the
// objects made from that module; registrations outlive the maker and are removed by their
// owners with Unregister first.
#pragma once

#include <memory>

#include "oem/helpers/qd_sdk/loaded_module.h"
#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/iservice_locator.h"
#include "orx/iservice_registry.h"
#include "orx/module_entry.h"
#include "orx/objptr.h"
#include "orx/query_interface_cast.h"

namespace qd_sdk {

class ServiceMaker {
public:
    // Keeps the locator and the parent (the locator itself when none is given), which every
    // object creation receives as its locator, and the locator's service registry; without a
    // registry it throws GetInterfaceException (0x8E3F07A2) with the locator's result.
    explicit ServiceMaker(orx::IServiceLocator* locator, orx::IServiceLocator* parent = nullptr);
    // The same, then LoadModule(module_name, parent); a failure throws and releases what was
    // taken.
    ServiceMaker(const char* module_name, orx::IServiceLocator* locator,
                 orx::IServiceLocator* parent = nullptr);
    ServiceMaker(const ServiceMaker&) = delete;
    ServiceMaker& operator=(const ServiceMaker&) = delete;
    // Closes the module, then releases the registry, the parent and the locator.
    ~ServiceMaker();

    // The file name rule of oem::helpers::GetModuleFileName.
    static orx::string_t GetModuleFileName(const orx::string_t& module_name);

    // Takes `parent` (none: the locator), closes a module loaded before, opens the file of the
    // UTF-8 `module_name` and binds its orxGetObjectFactory. A file that does not open throws
    // CheckResultFailedException "Can not load <file> module (you may need to add its directory
    // to LD_LIBRARY_PATH)"; a module without the export throws with ePlatformError.
    void LoadModule(const char* module_name, orx::IServiceLocator* parent = nullptr);
    // The bound export; null without a module.
    orx::ObjectFactoryEntry entry() const { return entry_; }

    // The locator that objects and module factories are made with from now on (none: the
    // locator); the new one is referenced before the old one is released.
    void SetParent(orx::IServiceLocator* parent);

    // Registers the factory that `entry` gives for `class_id` (asked with the locator) in the
    // locator's factory registry, which keeps its own reference. Throws
    // CheckResultFailedException (source "service_maker") with the entry's result and
    // "ServiceMaker::RegisterFactory Can't get object factory, clsid = <hex>" (line 61), or with
    // the registry's and "ServiceMaker::RegisterFactory Register failed, clsid = <hex>" (line
    // 68); GetInterfaceException (0x0FF1D94D) without a factory registry.
    void RegisterFactory(orx::ObjectFactoryEntry entry, orx::clsid_t class_id);
    // Removes the registration of `class_id` when `entry` answers the class with exactly 0;
    // nothing else happens, and nothing fails, otherwise.
    void UnregisterFactory(orx::ObjectFactoryEntry entry, orx::clsid_t class_id) noexcept;

    // One object of `class_id` from `entry`'s factory, which is asked for IObject (id 0) only;
    // the object is then asked for I, and *out holds it with one reference. A failure of the
    // entry or the factory throws CheckResultFailedException (source "service_maker", line 180)
    // with its result and "ServiceMaker::Create: CreateInstanceDirect failed, clsid = " and the
    // class id in hexadecimal; an object without I throws BadQueryInterfaceException with I's
    // id, and is released again.
    template <class I>
    void Create(orx::ObjectFactoryEntry entry, orx::clsid_t class_id, I** out)
    {
        const orx::objptr_t<orx::IObject> made = CreateObject(entry, class_id);
        const orx::objptr_t<I> object = orx::query_interface_cast<I>(made.get());
        object->AddRef();
        *out = object.get();
    }

    // Registers `object` under `class_id` for each interface id of [first, last). A refusal
    // throws CheckResultFailedException (line 124) with "ServiceMaker::Register: RegisterService
    // failed, clsid = " and the class id in hexadecimal.
    void Register(const orx::iid_t* first, const orx::iid_t* last, orx::clsid_t class_id,
                  orx::IObject* object);

    // Create as I, then Register for I's interface id; the registry holds the only reference
    // afterwards. When registration fails the object is released again.
    template <class I>
    void CreateAndRegister(orx::ObjectFactoryEntry entry, orx::clsid_t class_id)
    {
        orx::objptr_t<I> object;
        Create(entry, class_id, object.Ref());
        const orx::iid_t iid = I::interface_id;
        Register(&iid, &iid + 1, class_id, object.get());
    }
    // The same for a plain object (IObject), registered for the caller's interface ids.
    void CreateAndRegister(orx::ObjectFactoryEntry entry, const orx::iid_t* first,
                           const orx::iid_t* last, orx::clsid_t class_id)
    {
        Register(first, last, class_id, CreateObject(entry, class_id).get());
    }

    // Removes the service registered under `class_id`; a refusal throws
    // CheckResultFailedException with the registry's result.
    void Unregister(orx::clsid_t class_id);

private:
    // Closes the module's handle, when it is set, with the record.
    struct ModuleCloser {
        void operator()(LoadedModule* module) const;
    };

    // The object of `class_id` as the factory hands out IObject; throws as Create does.
    orx::objptr_t<orx::IObject> CreateObject(orx::ObjectFactoryEntry entry, orx::clsid_t class_id);
    void BindObjectFactory(const LoadedModule& module);

    // Destroyed in the reverse order: the module first, then registry, parent and locator.
    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::IServiceLocator> parent_;
    orx::objptr_t<orx::IServiceRegistry> registry_;
    std::unique_ptr<LoadedModule, ModuleCloser> module_;
    orx::ObjectFactoryEntry entry_ = nullptr;
};

}  // namespace qd_sdk
