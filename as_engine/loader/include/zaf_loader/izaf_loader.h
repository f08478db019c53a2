// The loader interfaces of the engine loader module: the bare-object loader IZafLoader, the
// holder-making loader IZafLoaderV2 that the SDK uses, the object holders and the argument
// records of their creation slots.
#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "zaf_loader/plugin_contract.h"

namespace zaf_engine::loader {

// Zero-terminated UTF-16 texts. The record and the required texts are never null.
struct PluginBaseArgs {
    const char16_t* base_path;     // the compiled-database section file (required)
    const char16_t* plugin_folder; // null: the folder recorded in the base file
};

struct PluginUpdateArgs {
    const char16_t* update_folder;  // required
    const char16_t* temp_folder;    // required: where the plugin library is unpacked
};

// Every creation slot returns a loader result (kLoaderSuccess or LoaderFailure(code)).
class IZafLoader : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x73B08CCD;

    virtual orx::result_t CreateEngine(const PluginBaseArgs* args, orx::IObject** out) = 0;
    virtual orx::result_t CreateEngineCompiler(const PluginUpdateArgs* args,
                                               orx::IObject** out) = 0;
    virtual orx::result_t CreateLemnis(const PluginBaseArgs* args, orx::IObject** out) = 0;
    virtual orx::result_t CreateQuarantine(const PluginBaseArgs* args, orx::IObject** out) = 0;
    // Four identical entries: give back an object that this loader made.
    virtual orx::result_t DestroyObject(orx::IObject* object) = 0;
    virtual orx::result_t DestroyObject2(orx::IObject* object) = 0;
    virtual orx::result_t DestroyObject3(orx::IObject* object) = 0;
    virtual orx::result_t DestroyObject4(orx::IObject* object) = 0;

protected:
    ~IZafLoader() = default;
};

// Holds one plugin interface and the loader that made it; releasing the last reference gives
// the plugin object back to the loader. Every kind answers the same interface id.
template <class T>
class IZafObjectHolder : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x413C5333;

    // Both return the held pointer without adding a reference.
    virtual T* Get() const = 0;
    virtual T* Get() = 0;

protected:
    ~IZafObjectHolder() = default;
};

class IZafLoaderV2 : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xFFB5AC15;

    // Sets the engine library's log level limit for the whole module; returns kLoaderSuccess.
    virtual orx::result_t SetLogLevel(std::uint32_t level) = 0;
    virtual orx::result_t CreateEngineHolder(const PluginBaseArgs* args,
                                             IZafObjectHolder<IZAFEngine>** out) = 0;
    virtual orx::result_t CreateZafEngineObjectHolderEx(
        const PluginUpdateArgs* args, IZafObjectHolder<IZAFEngineCompiler>** out) = 0;
    virtual orx::result_t CreateQuarantineHolder(
        const PluginBaseArgs* args, IZafObjectHolder<quarantine::IZAFQuarantine>** out) = 0;
    virtual orx::result_t CreateLemnisHolder(const PluginBaseArgs* args,
                                             IZafObjectHolder<IZAFLemnis>** out) = 0;
    virtual orx::result_t CreateEngine531Holder(
        const PluginBaseArgs* args, IZafObjectHolder<zaf_engine531::IZAFEngine>** out) = 0;
    virtual orx::result_t CreateEngine550Holder(
        const PluginBaseArgs* args, IZafObjectHolder<zaf_engine550::IZAFEngine>** out) = 0;
    virtual orx::result_t CreateLemnis554Holder(
        const PluginBaseArgs* args, IZafObjectHolder<zaf_engine554::IZAFLemnis>** out) = 0;

protected:
    ~IZafLoaderV2() = default;
};

}  // namespace zaf_engine::loader
