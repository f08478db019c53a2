/*
 * Loads the services module as a shared library, gets the root service locator out of it and takes
 * both down again. CreateRootServiceLocator opens the library, finds its factory entry, asks that
 * for a factory and has the factory create the locator. ServicesModule passes its own members as
 * the outputs, so what a failed load left behind is still let go by Release. The locator's code
 * lives in the library, so it must be released before the library is closed.
 */
#include "oem/helpers/root_service_locator.h"

#include <dlfcn.h>

#include <utility>

#include "orx/dl.h"
#include "orx/exception.h"
#include "orx/iobject_factory.h"
#include "orx/ishutdown.h"
#include "orx/query_interface_cast.h"

namespace oem::helpers {
namespace {

constexpr const char* kRootServiceLocator = "root_service_locator";
constexpr std::int32_t kOpenLine = 129;
constexpr std::int32_t kEntryLine = 132;
constexpr std::int32_t kClassLine = 136;
constexpr std::int32_t kRootLocatorCreateLine = 137;

constexpr const char* kEntryName = "orxGetObjectFactory";

}  // namespace

orx::string_t GetModuleFileName(const orx::string_t& module_name)
{
    return orx::dl::ModuleFileName(module_name);
}

const orx::string_t& ServicesModuleName()
{
    static const orx::string_t name(u"qd_service");
    return name;
}

void CreateRootServiceLocator(void** module_handle, orx::IServiceLocator* parent,
                              orx::IServiceLocator** locator, const orx::string_t& module_name)
{
    const orx::string_t file_name = GetModuleFileName(module_name);
    void* handle = nullptr;
    const orx::result_t opened = orx::dl::Open(&handle, file_name).ToResultCode();
    if (orx::Failed(opened))
        throw orx::CheckResultFailedException(kRootServiceLocator, kOpenLine, opened)
            << "Can not load orx services library: '" << file_name << "'";
    *module_handle = handle;

    // The caller already has the handle, so a throw from here on leaves the library open for the
    // caller to close, with *locator untouched.
    const orx::ObjectFactoryEntry entry = orx::dl::FindObjectFactoryEntry(handle);
    if (!entry)
        throw orx::CheckResultFailedException(kRootServiceLocator, kEntryLine,
                                              orx::ePlatformError)
            << "Can not load orx services library: can not find symbol: '" << kEntryName << "'";

    orx::objptr_t<orx::IObjectFactory> factory;
    orx::result_t result = entry(parent, kRootServiceLocatorClassId, factory.Ref());
    // A call that reports success but hands back no factory is a failure too, thrown as
    // eNoInterface.
    if (orx::Failed(result) || !factory)
        throw orx::CheckResultFailedException(kRootServiceLocator, kClassLine,
                                              orx::Failed(result) ? result : orx::eNoInterface);

    void* created = nullptr;
    result = factory->CreateInstance(parent, orx::IServiceLocator::interface_id, &created);
    if (orx::Failed(result) || !created)
        throw orx::CheckResultFailedException(kRootServiceLocator, kRootLocatorCreateLine,
                                              orx::Failed(result) ? result : orx::eNoInterface);
    *locator = static_cast<orx::IServiceLocator*>(created);
}

ServicesModule::~ServicesModule()
{
    try {
        Release();
    } catch (...) {
        // Release lets its failure out only after everything is let go; a destructor has
        // nobody to report it to.
    }
}

void ServicesModule::Load(orx::IServiceLocator* parent, const orx::string_t& module_name)
{
    // What was loaded before goes first; if its shutdown throws, the new module is not loaded.
    Release();
    CreateRootServiceLocator(&module_handle_, parent, &locator_, module_name);
}

void ServicesModule::Release()
{
    // Declared in the reverse of the order in which they act: the IShutdown reference goes
    // first, then the locator, then the module.
    struct CloseModule {
        void*& handle;
        ~CloseModule()
        {
            if (handle)
                ::dlclose(std::exchange(handle, nullptr));
        }
    } close_module{module_handle_};
    // A load that failed after opening the library leaves a handle without a locator; close_module
    // still closes it on this return.
    if (!locator_)
        return;
    struct ReleaseLocator {
        orx::IServiceLocator*& locator;
        ~ReleaseLocator() { std::exchange(locator, nullptr)->Release(); }
    } release_locator{locator_};

    const orx::objptr_t<orx::IShutdown> shutdown =
        orx::query_interface_cast<orx::IShutdown>(locator_);
    // If this throws, the destructors above still act, and they null the members, so a second
    // Release does nothing.
    shutdown->Shutdown();
}

}  // namespace oem::helpers
