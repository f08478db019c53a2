/*
 * Loads a module that exports an object factory entry, and uses such entries to register factories
 * and create objects, which can then be registered as services. LoadModule opens the library and
 * BindObjectFactory stores its entry in entry_; RegisterFactory, CreateObject and
 * UnregisterFactory work with the entry their caller passes. Factories are registered through
 * locator_, while objects are created with parent_, which is the same locator unless another
 * parent is given. Objects and factories from a module depend on its code, so they must be gone
 * before module_ is replaced or destroyed.
 */
#include "oem/helpers/qd_sdk/service_maker.h"

#include <dlfcn.h>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/root_service_locator.h"
#include "orx/dl.h"
#include "orx/exception.h"
#include "orx/ifactory_registry.h"
#include "orx/iobject_factory.h"
#include "orx/object_root.h"

namespace qd_sdk {
namespace {

constexpr const char* kServiceMaker = "service_maker";
// Each throwing step has its own fixed number, which the exception carries with kServiceMaker;
// moving the code does not change it.
constexpr std::int32_t kRegisterFactoryEntryLine = 61;
constexpr std::int32_t kRegisterFactoryLine = 68;
constexpr std::int32_t kLoadModuleLine = 95;
constexpr std::int32_t kBindObjectFactoryLine = 104;
constexpr std::int32_t kRegisterLine = 124;
constexpr std::int32_t kUnregisterLine = 150;
constexpr std::int32_t kServiceMakerCreateLine = 180;

}  // namespace

void ServiceMaker::ModuleCloser::operator()(LoadedModule* module) const
{
    if (module->handle)
        ::dlclose(module->handle);
    delete module;
}

ServiceMaker::ServiceMaker(orx::IServiceLocator* locator, orx::IServiceLocator* parent)
    : locator_(locator), parent_(parent ? parent : locator)
{
    *registry_.Ref() = orx::GetInterface<orx::IServiceRegistry>(locator);
}

ServiceMaker::ServiceMaker(const char* module_name, orx::IServiceLocator* locator,
                           orx::IServiceLocator* parent)
    : ServiceMaker(locator, parent)
{
    // The delegated constructor has finished by now, so if this throws, the destructor runs and
    // lets go of module_ and the references.
    LoadModule(module_name, parent);
}

ServiceMaker::~ServiceMaker() = default;

orx::string_t ServiceMaker::GetModuleFileName(const orx::string_t& module_name)
{
    return oem::helpers::GetModuleFileName(module_name);
}

void ServiceMaker::SetParent(orx::IServiceLocator* parent)
{
    parent_ = parent ? parent : locator_.get();
}

void ServiceMaker::LoadModule(const char* module_name, orx::IServiceLocator* parent)
{
    // A null parent sets parent_ back to the locator, even when an earlier call had given another.
    SetParent(parent);
    const orx::string_t file_name = GetModuleFileName(FromUtf8(module_name));

    // entry_ points into the library that reset() closes, so it is cleared first; if loading then
    // fails, it stays null.
    entry_ = nullptr;
    module_.reset();
    // module_ owns the struct before the library is opened, so a throw further down does not lose
    // the handle.
    module_.reset(new LoadedModule);
    const orx::result_t opened = orx::dl::Open(&module_->handle, file_name).ToResultCode();
    if (orx::Failed(opened))
        throw orx::CheckResultFailedException(kServiceMaker, kLoadModuleLine, opened)
            << "Can not load " << file_name
            << " module (you may need to add its directory to LD_LIBRARY_PATH)";

    BindObjectFactory(*module_);
}

void ServiceMaker::BindObjectFactory(const LoadedModule& module)
{
    entry_ = orx::dl::FindObjectFactoryEntry(module.handle);
    // The module stays loaded after this throw, with entry_ null, until the next LoadModule or the
    // destructor.
    if (!entry_)
        throw orx::CheckResultFailedException(kServiceMaker, kBindObjectFactoryLine,
                                              orx::ePlatformError);
}

void ServiceMaker::RegisterFactory(orx::ObjectFactoryEntry entry, orx::clsid_t class_id)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    // One result covers three failures: a null entry gives eInvalidArg, the entry's own error is
    // kept, and success without a factory becomes eNoInterface.
    orx::result_t result = entry ? entry(locator_.get(), class_id, factory.Ref()) : orx::eInvalidArg;
    if (orx::Succeeded(result) && !factory)
        result = orx::eNoInterface;
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kServiceMaker, kRegisterFactoryEntryLine, result)
            << "ServiceMaker::RegisterFactory Can't get object factory, clsid = " << std::hex
            << static_cast<std::int32_t>(class_id);

    orx::objptr_t<orx::IFactoryRegistry> registry;
    *registry.Ref() = orx::GetInterface<orx::IFactoryRegistry>(locator_.get());
    result = registry->RegisterFactory(class_id, factory.get());
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kServiceMaker, kRegisterFactoryLine, result)
            << "ServiceMaker::RegisterFactory Register failed, clsid = " << std::hex
            << static_cast<std::int32_t>(class_id);
}

void ServiceMaker::UnregisterFactory(orx::ObjectFactoryEntry entry, orx::clsid_t class_id) noexcept
{
    // Removal runs during shutdown, where a failure has nobody left to report to.
    try {
        if (!entry)
            return;
        orx::objptr_t<orx::IObjectFactory> factory;
        // Anything but sOk, even another success code, leaves the registration in place.
        if (entry(locator_.get(), class_id, factory.Ref()) != orx::sOk)
            return;
        orx::objptr_t<orx::IFactoryRegistry> registry;
        *registry.Ref() = orx::GetInterface<orx::IFactoryRegistry>(locator_.get());
        registry->UnregisterFactory(class_id);
    } catch (...) {
    }
}

orx::objptr_t<orx::IObject> ServiceMaker::CreateObject(orx::ObjectFactoryEntry entry,
                                                       orx::clsid_t class_id)
{
    orx::objptr_t<orx::IObjectFactory> factory;
    orx::objptr_t<orx::IObject> object;
    // parent_, not locator_, goes to both the entry and the factory, so the new object is created
    // with the parent as its locator.
    orx::result_t result = entry ? entry(parent_.get(), class_id, factory.Ref()) : orx::eInvalidArg;
    // CreateInstance runs only if the entry succeeded and gave a factory. The interface id asked
    // for must match the type of object, since the void** cast hides a mismatch.
    if (orx::Succeeded(result))
        result = factory ? factory->CreateInstance(parent_.get(), orx::IObject::interface_id,
                                                   reinterpret_cast<void**>(object.Ref()))
                         : orx::eNoInterface;
    if (orx::Succeeded(result) && !object)
        result = orx::eNoInterface;
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kServiceMaker, kServiceMakerCreateLine, result)
            << "ServiceMaker::Create: CreateInstanceDirect failed, clsid = " << std::hex
            << static_cast<std::int32_t>(class_id);
    return object;
}

void ServiceMaker::Register(const orx::iid_t* first, const orx::iid_t* last,
                            orx::clsid_t class_id, orx::IObject* object)
{
    const orx::result_t result = registry_->RegisterService(class_id, first, last, object);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kServiceMaker, kRegisterLine, result)
            << "ServiceMaker::Register: RegisterService failed, clsid = " << std::hex
            << static_cast<std::int32_t>(class_id);
}

// Throws on failure, unlike UnregisterFactory, so a caller on a shutdown path has to catch it.
void ServiceMaker::Unregister(orx::clsid_t class_id)
{
    const orx::result_t result = registry_->UnregisterService(class_id);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kServiceMaker, kUnregisterLine, result);
}

}  // namespace qd_sdk
