// The engine loader as its module hands it out: the loader object of class 0x15824474 and the
// object holders through which it gives the plugins' interfaces.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace zaf_engine::loader {

// The loader's class in the module libzaf-loader-5-7-0.x.
constexpr orx::clsid_t kZafLoaderV2ClassId = 0x15824474;
// The loader's success result.
constexpr orx::result_t kLoaderOk = static_cast<orx::result_t>(0x20000000u);

// {compiled database file, plugin folder or null}.
struct PluginBaseArgs {
    const char16_t* base_path;
    const char16_t* plugin_folder;
};

// {update folder, temporary folder into which the plugin is unpacked}.
struct PluginUpdateArgs {
    const char16_t* update_folder;
    const char16_t* temp_folder;
};

// Keeps one plugin interface and the loader that made it (and with it the plugin library)
// alive. Both getters return the interface without adding a reference.
template <class T>
class IZafObjectHolder : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x413C5333;

    virtual T* Get() const = 0;
    virtual T* Get() = 0;

protected:
    ~IZafObjectHolder() = default;
};

using IAnyObjectHolder = IZafObjectHolder<orx::IObject>;

class IZafLoaderV2 : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xFFB5AC15;

    virtual orx::result_t SetLogLevel(std::uint32_t level) = 0;
    virtual orx::result_t CreateEngineHolder(const PluginBaseArgs* args,
                                             IAnyObjectHolder** out) = 0;
    // The compiler plugin of an update folder (interface 0xC96ADDA8).
    virtual orx::result_t CreateZafEngineObjectHolderEx(const PluginUpdateArgs* args,
                                                        IAnyObjectHolder** out) = 0;
    virtual orx::result_t CreateQuarantineHolder(const PluginBaseArgs* args,
                                                 IAnyObjectHolder** out) = 0;
    virtual orx::result_t CreateLemnisHolder(const PluginBaseArgs* args,
                                             IAnyObjectHolder** out) = 0;
    virtual orx::result_t CreateEngine531Holder(const PluginBaseArgs* args,
                                                IAnyObjectHolder** out) = 0;
    // The engine plugin of a compiled database (interface 0xA945532B).
    virtual orx::result_t CreateEngine550Holder(const PluginBaseArgs* args,
                                                IAnyObjectHolder** out) = 0;
    // The Lemnis plugin of a compiled database (interface 0x6D5D54F9).
    virtual orx::result_t CreateLemnis554Holder(const PluginBaseArgs* args,
                                                IAnyObjectHolder** out) = 0;

protected:
    ~IZafLoaderV2() = default;
};

}  // namespace zaf_engine::loader
