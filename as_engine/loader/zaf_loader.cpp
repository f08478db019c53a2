/*
 * Maps the calls of the two loader interfaces to class ids and passes them to the plugin
 * operations of CZafLoaderBase. The first loader returns the plugin object itself, and its caller
 * gives it back through one of the DestroyObject methods. The second asks the object for a
 * particular interface and puts that into a holder, whose destructor gives the plugin back. A
 * holder also keeps its loader alive, so the loader's plugin table outlives the object in the
 * holder.
 */
#include "zaf_loader.h"

#include "ZUtils/zaf_error.h"
#include "ZUtils/zaf_log.h"
#include "loader_guard.h"
#include "orx/generic_object_factory.h"
#include "orx/objptr.h"
#include "zaf_loader/loader_ids.h"
#include "zaf_object_holder.h"

namespace zaf_engine::loader {

// The base stores this pointer and passes it to every plugin it loads as the parent object.
CZafLoaderV1::CZafLoaderV1(orx::IServiceLocator* locator)
    : CZafLoaderBase(locator, static_cast<IZafLoader*>(this))
{
}

orx::result_t CZafLoaderV1::CreateEngine(const PluginBaseArgs* args, orx::IObject** out)
{
    return CreateFromBase(args, kEngineClassId, out);
}

orx::result_t CZafLoaderV1::CreateEngineCompiler(const PluginUpdateArgs* args,
                                                 orx::IObject** out)
{
    return CreateFromUpdate(args, kEngineCompilerClassId, out);
}

orx::result_t CZafLoaderV1::CreateLemnis(const PluginBaseArgs* args, orx::IObject** out)
{
    return CreateFromBase(args, kLemnisClassId, out);
}

orx::result_t CZafLoaderV1::CreateQuarantine(const PluginBaseArgs* args, orx::IObject** out)
{
    return CreateFromBase(args, kQuarantineClassId, out);
}

// The qualified name is needed: a plain DestroyObject would find this override and call itself.
orx::result_t CZafLoaderV1::DestroyObject(orx::IObject* object)
{
    return CZafLoaderBase::DestroyObject(object);
}

// This and the two methods below do the same as DestroyObject, so an object may go back through
// any of them, whichever method created it.
orx::result_t CZafLoaderV1::DestroyObject2(orx::IObject* object)
{
    return CZafLoaderBase::DestroyObject(object);
}

orx::result_t CZafLoaderV1::DestroyObject3(orx::IObject* object)
{
    return CZafLoaderBase::DestroyObject(object);
}

orx::result_t CZafLoaderV1::DestroyObject4(orx::IObject* object)
{
    return CZafLoaderBase::DestroyObject(object);
}

CZafLoaderV2::CZafLoaderV2(orx::IServiceLocator* locator)
    : CZafLoaderBase(locator, static_cast<IZafLoaderV2*>(this))
{
}

orx::result_t CZafLoaderV2::SetLogLevel(std::uint32_t level)
{
    log_level_limit.store(static_cast<int>(level));
    return kLoaderSuccess;
}

namespace {

// The two overloads let MakeHolder choose between a base file and an update folder by the type of
// its arguments alone.
orx::result_t CreatePlugin(CZafLoaderBase& loader, const PluginBaseArgs* args,
                           orx::clsid_t class_id, orx::IObject** out)
{
    return loader.CreateFromBase(args, class_id, out);
}

orx::result_t CreatePlugin(CZafLoaderBase& loader, const PluginUpdateArgs* args,
                           orx::clsid_t class_id, orx::IObject** out)
{
    return loader.CreateFromUpdate(args, class_id, out);
}

}  // namespace

// While this runs, the plugin object carries the creation reference and the one from
// QueryInterface. On success both are replaced by the holder's own, and on failure both are given
// up before the call returns.
template <class T, class Args>
orx::result_t CZafLoaderV2::MakeHolder(const Args* args, orx::clsid_t class_id,
                                       const char* operation, IZafObjectHolder<T>** out)
{
    if (!out)
        return LoaderFailure(ZAF_ERROR_INVALID_ARGUMENT);
    return GuardLoaderOperation(operation, [&]() -> orx::result_t {
        orx::IObject* object = nullptr;
        orx::result_t result = CreatePlugin(*this, args, class_id, &object);
        if (orx::Failed(result))
            return result;
        T* plugin = nullptr;
        result = object->QueryInterface(T::interface_id, reinterpret_cast<void**>(&plugin));
        // A query that reports success but yields null is turned into a failure, so that Fill
        // never receives a null plugin.
        if (orx::Succeeded(result) && !plugin)
            result = orx::eNoInterface;
        orx::Object<CZafObjectHolder<T>, orx::LocatorObjectFactory>* holder = nullptr;
        if (orx::Succeeded(result))
            result = orx::LocatorObjectFactory::Create<CZafObjectHolder<T>>(GetServiceLocator(),
                                                                            &holder);
        // The interface reference goes first, so that DestroyDllInstance drops the last one and
        // the plugin can then agree to unload. In the other order the object would still be alive
        // when the plugin is asked.
        if (orx::Failed(result)) {
            if (plugin)
                plugin->Release();
            DestroyDllInstance(object);
            return result;
        }
        // Fill takes a third reference, and the two releases below leave just the holder's. The
        // creation reference is released directly, not through DestroyDllInstance, because the
        // table entry must stay until the holder gives the plugin back.
        holder->Fill(this, plugin);
        plugin->Release();
        object->Release();
        // If this query fails, the release below destroys the holder, and its destructor returns
        // the plugin to the loader, so no other cleanup is needed.
        result = holder->QueryInterface(IZafObjectHolder<T>::interface_id,
                                        reinterpret_cast<void**>(out));
        holder->Release();
        return orx::Failed(result) ? result : kLoaderSuccess;
    });
}

orx::result_t CZafLoaderV2::CreateEngineHolder(const PluginBaseArgs* args,
                                               IZafObjectHolder<IZAFEngine>** out)
{
    return MakeHolder(args, kEngineClassId, "CreateFromBase", out);
}

orx::result_t CZafLoaderV2::CreateZafEngineObjectHolderEx(
    const PluginUpdateArgs* args, IZafObjectHolder<IZAFEngineCompiler>** out)
{
    return MakeHolder(args, kEngineCompilerClassId, "CreateZafEngineObjectHolderEx", out);
}

orx::result_t CZafLoaderV2::CreateQuarantineHolder(
    const PluginBaseArgs* args, IZafObjectHolder<quarantine::IZAFQuarantine>** out)
{
    return MakeHolder(args, kQuarantineClassId, "CreateFromBase", out);
}

orx::result_t CZafLoaderV2::CreateLemnisHolder(const PluginBaseArgs* args,
                                               IZafObjectHolder<IZAFLemnis>** out)
{
    return MakeHolder(args, kLemnisClassId, "CreateFromBase", out);
}

// Loads the same class as CreateEngineHolder and differs only in the interface it asks for. A
// plugin without that interface is given back and the call fails.
orx::result_t CZafLoaderV2::CreateEngine531Holder(
    const PluginBaseArgs* args, IZafObjectHolder<zaf_engine531::IZAFEngine>** out)
{
    return MakeHolder(args, kEngineClassId, "CreateFromBase", out);
}

orx::result_t CZafLoaderV2::CreateEngine550Holder(
    const PluginBaseArgs* args, IZafObjectHolder<zaf_engine550::IZAFEngine>** out)
{
    return MakeHolder(args, kEngineClassId, "CreateFromBase", out);
}

orx::result_t CZafLoaderV2::CreateLemnis554Holder(
    const PluginBaseArgs* args, IZafObjectHolder<zaf_engine554::IZAFLemnis>** out)
{
    return MakeHolder(args, kLemnisClassId, "CreateFromBase", out);
}

// Meant for a new holder, once: pointers already stored would be overwritten without being
// released.
template <class T>
void CZafObjectHolder<T>::Fill(CZafLoaderV2* loader, T* plugin)
{
    static_cast<IZafLoaderV2*>(loader)->AddRef();
    plugin->AddRef();
    loader_ = loader;
    plugin_ = plugin;
}

// A holder that was never filled has two null pointers and does nothing here.
template <class T>
CZafObjectHolder<T>::~CZafObjectHolder()
{
    // The interface pointer may differ from the one in the plugin table; the loader finds the
    // entry by the object's identity. The exchange clears plugin_, so the last check below does
    // not release it again.
    if (plugin_ && loader_) {
        // The loader takes the holder's plugin reference over.
        static_cast<CZafLoaderBase*>(loader_)->DestroyObject(std::exchange(plugin_, nullptr));
    }
    // Comes after the give-back, since this may be the last reference and would then destroy the
    // loader that is still needed for it.
    if (loader_)
        static_cast<IZafLoaderV2*>(loader_)->Release();
    if (plugin_)
        plugin_->Release();
}

// Fill and the destructor are defined in this source file, so other sources that use a holder link
// against these instantiations.
template class CZafObjectHolder<IZAFEngine>;
template class CZafObjectHolder<IZAFEngineCompiler>;
template class CZafObjectHolder<quarantine::IZAFQuarantine>;
template class CZafObjectHolder<IZAFLemnis>;
template class CZafObjectHolder<zaf_engine531::IZAFEngine>;
template class CZafObjectHolder<zaf_engine550::IZAFEngine>;
template class CZafObjectHolder<zaf_engine554::IZAFLemnis>;

orx::result_t LoaderV1GetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                       orx::IObjectFactory** out) noexcept
{
    return orx::GetObjectFactoryForClass<CZafLoaderV1>(kZafLoaderV1ClassId, locator, class_id,
                                                       out);
}

orx::result_t LoaderV2GetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                       orx::IObjectFactory** out) noexcept
{
    return orx::GetObjectFactoryForClass<CZafLoaderV2>(kZafLoaderV2ClassId, locator, class_id,
                                                       out);
}

}  // namespace zaf_engine::loader
