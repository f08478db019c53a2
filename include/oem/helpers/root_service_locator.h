// Loading of the framework services module and its root service locator, and the rule that
// turns a module name into the file that the dynamic loader opens.
#pragma once

#include "orx/basic_string.h"
#include "orx/iservice_locator.h"

namespace oem::helpers {

constexpr orx::clsid_t kRootServiceLocatorClassId = 0x27C14243;

// The name up to and including its last '/', then "lib", the rest of the name and ".so":
// "qd_service" gives "libqd_service.so", "dir/mod" gives "dir/libmod.so" and "dir/" gives
// "dir/lib.so". Without a directory the loader's search path decides.
orx::string_t GetModuleFileName(const orx::string_t& module_name);

// "qd_service".
const orx::string_t& ServicesModuleName();

// Opens the module of `module_name` (the services module unless a test names another), stores
// its handle in *module_handle as soon as it is open and the new root locator, with one
// reference, in *locator. Throws CheckResultFailedException (source "root_service_locator"):
// line 129 when the file does not open, line 132 when it lacks the export orxGetObjectFactory,
// line 136 when it does not serve the root locator's class, line 137 when the locator is not
// made. The handle stays in *module_handle when a later step throws.
void CreateRootServiceLocator(void** module_handle, orx::IServiceLocator* parent,
                              orx::IServiceLocator** locator,
                              const orx::string_t& module_name = ServicesModuleName());

// The services module and its root locator as the engine holds them: the handle first, the
// locator second. The locator is shut down and released before the module holding its code is
// closed.
class ServicesModule {
public:
    ServicesModule() = default;
    ServicesModule(const ServicesModule&) = delete;
    ServicesModule& operator=(const ServicesModule&) = delete;
    // Releases what is held; a locator without IShutdown is still released and the module
    // closed, and that failure is not reported.
    ~ServicesModule();

    // CreateRootServiceLocator into the pair, after releasing what it held.
    void Load(orx::IServiceLocator* parent = nullptr,
              const orx::string_t& module_name = ServicesModuleName());
    // Shutdown of the locator through IShutdown (its result is not examined), release of the
    // locator, then dlclose of the module. A locator that does not answer IShutdown throws
    // BadQueryInterfaceException, and an exception of Shutdown passes; in both cases the locator
    // is released and the module closed before the exception leaves.
    void Release();

    void* module_handle() const { return module_handle_; }
    orx::IServiceLocator* locator() const { return locator_; }

private:
    void* module_handle_ = nullptr;
    orx::IServiceLocator* locator_ = nullptr;
};

}  // namespace oem::helpers
