// A stand-in for the engine loader module while the real one is being built: it serves the
// loader class and the three holder-making operations that the SDK calls, always over the
// stand-in plugin library that lies beside this module.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "orx/generic_object_factory.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/objptr.h"
#include "orx/trace_message.h"
#include "standin_probe.h"
#include "zaf_engine/izaf_loader_v2.h"

namespace {

using orx::result_t;
using zaf_engine::loader::IAnyObjectHolder;
using zaf_engine::loader::IZafLoaderV2;
using zaf_engine::loader::kLoaderOk;
using zaf_engine::loader::PluginBaseArgs;
using zaf_engine::loader::PluginUpdateArgs;

// Makes plugin objects from a library in this module's own folder and hands them out inside
// holders. A Create call checks its arguments and passes a class id and an interface id to
// MakeHolder, which opens the library, asks it for a factory, creates the object, gives it the
// loader as parent and wraps it. Lifetimes run in a chain: a holder keeps its plugin and the
// loader, and the loader keeps the library handles until its destructor closes them. The
// operations without a plugin class answer eNotImplemented.
constexpr result_t kLoaderInvalidArg = static_cast<result_t>(0xA0000001u);
// Returned when the library opens but lacks one of its two entry symbols; a library that does not
// open gives ePlatformError instead.
constexpr result_t kLoaderBadLibrary = static_cast<result_t>(0xA00000C8u);

class Holder : public IAnyObjectHolder {
public:
    using Interfaces = orx::InterfaceList<IAnyObjectHolder>;

    orx::IObject* Get() const override { return plugin_.get(); }
    orx::IObject* Get() override { return plugin_.get(); }

protected:
    Holder(orx::IObject* plugin, IZafLoaderV2* loader) : plugin_(plugin), loader_(loader) {}
    // The plugin goes before the loader that keeps its library loaded.
    ~Holder() { plugin_.reset(); }

private:
    orx::objptr_t<orx::IObject> plugin_;
    // Members are destroyed in reverse order of declaration, so this reference would go first if
    // the destructor did not reset plugin_ by hand. The plugin's code could then be unloaded
    // before its last release.
    orx::objptr_t<IZafLoaderV2> loader_;
};

std::string OwnFolder()
{
    // dladdr on a function of this module yields the path the module was loaded from. For
    // "/opt/a/loader.so" the last slash is at 6, so the folder is "/opt/a"; a path without a slash
    // gives ".".
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname)
        return ".";
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

class Loader : public IZafLoaderV2 {
public:
    using Interfaces = orx::InterfaceList<IZafLoaderV2>;
    using CreationPolicy = orx::SimpleObjectFactory;

    result_t SetLogLevel(std::uint32_t) override { return kLoaderOk; }

    result_t CreateEngineHolder(const PluginBaseArgs*, IAnyObjectHolder**) override
    {
        return orx::CallGuarded([&]() -> orx::result_t { return orx::eNotImplemented; });
    }
    result_t CreateZafEngineObjectHolderEx(const PluginUpdateArgs* args,
                                           IAnyObjectHolder** out) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            // The folders are only checked for null and go no further, so their contents have no
            // influence on the object that is made.
            if (!args || !args->update_folder || !args->temp_folder)
                return kLoaderInvalidArg;
            return MakeHolder(zaf_standin::kCompilerClassId,
                              zaf_engine::IZAFEngineCompiler::interface_id, out);
        });
    }
    result_t CreateQuarantineHolder(const PluginBaseArgs*, IAnyObjectHolder**) override
    {
        return orx::CallGuarded([&]() -> orx::result_t { return orx::eNotImplemented; });
    }
    result_t CreateLemnisHolder(const PluginBaseArgs*, IAnyObjectHolder**) override
    {
        return orx::CallGuarded([&]() -> orx::result_t { return orx::eNotImplemented; });
    }
    result_t CreateEngine531Holder(const PluginBaseArgs*, IAnyObjectHolder**) override
    {
        return orx::CallGuarded([&]() -> orx::result_t { return orx::eNotImplemented; });
    }
    result_t CreateEngine550Holder(const PluginBaseArgs* args, IAnyObjectHolder** out) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            // Only a null path is refused; the path itself is not passed on to the plugin.
            if (!args || !args->base_path)
                return kLoaderInvalidArg;
            return MakeHolder(zaf_standin::kEngineClassId,
                              zaf_engine::zaf_engine550::IZAFEngine::interface_id, out);
        });
    }
    result_t CreateLemnis554Holder(const PluginBaseArgs* args, IAnyObjectHolder** out) override
    {
        return orx::CallGuarded([&]() -> orx::result_t {
            if (!args || !args->base_path)
                return kLoaderInvalidArg;
            return MakeHolder(zaf_standin::kLemnisClassId,
                              zaf_engine::zaf_engine554::IZAFLemnis::interface_id, out);
        });
    }

protected:
    explicit Loader(orx::IServiceLocator* locator) : locator_(locator)
    {
        // GetInterface answers through a void pointer, so the result goes through a local before
        // it is cast. Without a locator or a tracer service tracer_ stays null and the loader
        // works on.
        void* tracer = nullptr;
        if (locator && orx::Succeeded(locator->GetInterface(orx::ITracer::service_id, 0, &tracer)))
            *tracer_.Ref() = static_cast<orx::ITracer*>(tracer);
    }
    ~Loader()
    {
        // MakeHolder adds one entry for each successful dlopen, even of the same library. Three
        // holders made mean three entries and three dlclose calls, which balances the count the
        // system keeps.
        for (void* handle : libraries_)
            dlclose(handle);
    }

private:
    using FactoryEntry = result_t (*)(orx::IServiceLocator*, orx::clsid_t, orx::IObjectFactory**);
    using ParentEntry = result_t (*)(orx::IObject*, orx::IObject*);

    result_t MakeHolder(orx::clsid_t class_id, orx::iid_t iid, IAnyObjectHolder** out)
    {
        // Checked before the library is opened, so a call that could not deliver its holder leaves
        // nothing loaded.
        if (!out)
            return kLoaderInvalidArg;
        const std::string path = OwnFolder() + "/" + zaf_standin::kEngineLibraryFile;
        // RTLD_NOW resolves the symbols here, so a library with an undefined one fails at this
        // point and not in the middle of a later call.
        void* library = dlopen(path.c_str(), RTLD_NOW);
        // Traced before the check below, so the log names the path of a failed load too.
        ORX_TRACE(tracer_.get(), orx::kTraceDebug) << "Loading library: " << path.c_str();
        if (!library)
            return orx::ePlatformError;
        // Stored before the entry symbols are checked: the early returns below need no dlclose,
        // since the destructor closes the handle.
        libraries_.push_back(library);
        const auto factory_entry =
            reinterpret_cast<FactoryEntry>(dlsym(library, "orxGetObjectFactory"));
        const auto parent_entry = reinterpret_cast<ParentEntry>(dlsym(library, "setParentObject"));
        if (!factory_entry || !parent_entry)
            return kLoaderBadLibrary;
        orx::objptr_t<orx::IObjectFactory> factory;
        result_t result = factory_entry(locator_.get(), class_id, factory.Ref());
        if (orx::Failed(result))
            return result;
        orx::objptr_t<orx::IObject> object;
        // The object is created under interface id 0 as a plain IObject, because the parent has to
        // be set before the wanted interface is asked for.
        result = factory->CreateInstance(locator_.get(), 0, reinterpret_cast<void**>(object.Ref()));
        if (orx::Failed(result))
            return result;
        result = parent_entry(object.get(), this);
        if (orx::Failed(result))
            return result;
        orx::objptr_t<orx::IObject> plugin;
        result = object->QueryInterface(iid, reinterpret_cast<void**>(plugin.Ref()));
        if (orx::Failed(result))
            return result;
        *out = orx::SimpleObjectFactory::New<Holder>(plugin.get(), this);
        // *out is written on this path only; after a failure it still holds what the caller put
        // there.
        return kLoaderOk;
    }

    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::ITracer> tracer_;
    std::vector<void*> libraries_;
};

result_t LoaderSwitch(orx::IServiceLocator* locator, orx::clsid_t class_id,
                      orx::IObjectFactory** out)
{
    // Any class id other than the loader's is left to this helper to refuse.
    return orx::GetObjectFactoryForClass<Loader>(zaf_engine::loader::kZafLoaderV2ClassId, locator,
                                                 class_id, out);
}

}  // namespace

ORX_DEFINE_MODULE_ENTRY(LoaderSwitch)
