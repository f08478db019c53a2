#include "zaf_loader_base.h"

#include <dlfcn.h>

#include <exception>
#include <utility>

#include "ZUtils/zaf_error.h"
#include "loader_guard.h"
#include "orx/basic_string.h"
#include "orx/dl.h"
#include "orx/objptr.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "zaf_loader/loader_ids.h"

namespace zaf_engine::loader {
namespace {

// The first spelling of an export that the library has, or null.
template <class Function, std::size_t N>
Function FindExport(void* handle, const char* const (&names)[N])
{
    for (const char* name : names) {
        dlerror();
        if (void* symbol = dlsym(handle, name))
            return reinterpret_cast<Function>(symbol);
    }
    return nullptr;
}

// The object's identity: its orx::IObject interface, or the pointer itself when the object
// does not answer it.
orx::IObject* IdentityOf(orx::IObject* object)
{
    void* identity = nullptr;
    if (orx::Failed(object->QueryInterface(orx::IObject::interface_id, &identity)) || !identity)
        return object;
    static_cast<orx::IObject*>(identity)->Release();
    return static_cast<orx::IObject*>(identity);
}

}  // namespace

CZafLoaderBase::LoadedLibrary::~LoadedLibrary()
{
    if (handle)
        dlclose(handle);
}

CZafLoaderBase::CZafLoaderBase(orx::IServiceLocator* locator, orx::IObject* parent)
    : ObjectRootEx(locator),
      parent_(parent),
      context_(GetAllocator(), GetTracer()),
      allocation_(context_.table()->allocation),
      table_(context_.table())
{
}

CZafLoaderBase::~CZafLoaderBase()
{
    // First to last; each entry leaves the table before its object is released, so that a
    // release that comes back into the loader finds a consistent table.
    for (;;) {
        PluginEntry entry{nullptr, nullptr};
        {
            std::lock_guard<std::recursive_mutex> lock(plugins_mutex_);
            if (plugins_.empty())
                break;
            entry.object = plugins_.front().object;
            entry.library = std::move(plugins_.front().library);
            plugins_.erase(plugins_.begin(), plugins_.begin() + 1);
        }
        try {
            if (entry.object)
                entry.object->Release();
        } catch (const std::exception& e) {
            TraceExceptionLine("~CZafLoaderBase", e.what());
        } catch (...) {
        }
    }
}

std::size_t CZafLoaderBase::PluginEntryCount() const
{
    std::lock_guard<std::recursive_mutex> lock(plugins_mutex_);
    return plugins_.size();
}

orx::result_t CZafLoaderBase::CreateDllInstance(const char16_t* path, orx::clsid_t class_id,
                                                orx::IObject** out) noexcept
{
    if (!out || !path)
        return LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT);
    return GuardLoaderOperation("CreateDllInstance",
                                [&] { return LoadPlugin(path, class_id, out); });
}

orx::result_t CZafLoaderBase::LoadPlugin(const char16_t* path, orx::clsid_t class_id,
                                         orx::IObject** out)
{
    auto library = std::make_unique<LoadedLibrary>();
    const orx::string_t path_text(path);
    const orx::dl::Result opened = orx::dl::Open(&library->handle, path_text);
    ORX_TRACE(GetTracer(), orx::kTraceDebug) << "Loading library: " << [&] {
        orx::string8_t utf8;
        orx::text::Utf16ToUtf8(path_text.begin(), path_text.end(), utf8, 0);
        return utf8;
    }();
    if (opened.code != 0)
        return opened.ToResultCode();

    const auto get_factory = FindExport<plugin_exports::GetObjectFactory>(
        library->handle, plugin_exports::kGetObjectFactoryNames);
    const auto set_parent = get_factory ? FindExport<plugin_exports::SetParentObject>(
                                              library->handle, plugin_exports::kSetParentObjectNames)
                                        : nullptr;
    if (!set_parent)
        return LoaderFailure(kLibraryUnusable);

    orx::IServiceLocator* locator = GetServiceLocator();
    // Declared after the library, so that a plugin object or factory left here on a failure
    // is released before its library is closed.
    orx::objptr_t<orx::IObjectFactory> factory;
    orx::objptr_t<orx::IObject> object;
    orx::result_t result = get_factory(locator, class_id, factory.Ref());
    if (orx::Succeeded(result) && !factory)
        result = orx::eNoInterface;
    if (orx::Succeeded(result))
        result = factory->CreateInstance(locator, orx::IObject::interface_id,
                                         reinterpret_cast<void**>(object.Ref()));
    if (orx::Succeeded(result) && !object)
        result = orx::eNoInterface;
    if (orx::Succeeded(result))
        result = set_parent(object.get(), parent_);
    if (orx::Failed(result))
        return result;

    {
        std::lock_guard<std::recursive_mutex> lock(plugins_mutex_);
        // Room first: should it fail, the library is still this call's and outlives the object.
        if (plugins_.size() == plugins_.capacity())
            plugins_.reserve(plugins_.size() < 4 ? 4 : 2 * plugins_.size());
        plugins_.push_back(PluginEntry{object.get(), std::move(library)});
    }
    void* receiver = nullptr;
    if (orx::Succeeded(object->QueryInterface(IEngineCallbackTableReceiver::interface_id,
                                              &receiver)) &&
        receiver) {
        auto* table_receiver = static_cast<IEngineCallbackTableReceiver*>(receiver);
        table_receiver->callback_table = table_;
        table_receiver->Release();
    }
    // The caller's reference is the creation reference; the table entry holds none.
    *out = object.get();
    (*out)->AddRef();
    return kLoaderSuccess;
}

orx::result_t CZafLoaderBase::DestroyDllInstance(orx::IObject* object) noexcept
{
    if (!object)
        return LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT);
    return GuardLoaderOperation("DestroyDllInstance", [&] { return GiveBack(object); });
}

orx::result_t CZafLoaderBase::GiveBack(orx::IObject* object)
{
    const orx::IObject* identity = IdentityOf(object);
    const LoadedLibrary* library = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(plugins_mutex_);
        for (PluginEntry& entry : plugins_) {
            if (entry.object && (entry.object == identity || entry.object == object)) {
                entry.object = nullptr;
                library = entry.library.get();
                break;
            }
        }
    }
    // The caller hands its reference over whether the object was found or not.
    object->Release();
    if (!library)
        return LoaderFailure(kObjectNotFromLoader);

    // The record stays alive until its entry is taken: only this call or the destructor takes
    // it, and the caller's reference on the loader keeps the destructor away.
    const auto can_unload = FindExport<plugin_exports::CanUnloadModule>(
        library->handle, plugin_exports::kCanUnloadModuleNames);
    if (!can_unload || can_unload() != 0)
        return kLoaderSuccess;
    TakeEntryOf(library);  // closes the library
    return kLoaderSuccess;
}

std::unique_ptr<CZafLoaderBase::LoadedLibrary> CZafLoaderBase::TakeEntryOf(
    const LoadedLibrary* library)
{
    std::lock_guard<std::recursive_mutex> lock(plugins_mutex_);
    for (auto it = plugins_.begin(); it != plugins_.end(); ++it) {
        if (it->library.get() == library) {
            std::unique_ptr<LoadedLibrary> taken = std::move(it->library);
            plugins_.erase(it, it + 1);
            return taken;
        }
    }
    return nullptr;
}

orx::result_t CZafLoaderBase::DestroyObject(orx::IObject* object) noexcept
{
    if (!object)
        return LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT);
    return GuardLoaderOperation("DestroyObject", [&] { return DestroyDllInstance(object); });
}

}  // namespace zaf_engine::loader
