// What the loader relies on in an engine plugin library: its exports, the interface through
// which a plugin object receives the engine callback table, and the plugin interfaces that the
// loader hands out in holders. The plugins' own methods are theirs: the loader only stores and
// hands on pointers to these interfaces.
#pragma once

#include "orx/iobject.h"
#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"
#include "zaf_loader/engine_callback_table.h"

namespace zaf_engine {

namespace plugin_exports {

// Each export is looked up under its decorated spelling first, then under the plain one.
using GetObjectFactory = orx::result_t (*)(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                           orx::IObjectFactory** out);
using SetParentObject = orx::result_t (*)(orx::IObject* object, orx::IObject* parent);
// 0 when the library may be closed now.
using CanUnloadModule = orx::result_t (*)();

constexpr const char* kGetObjectFactoryNames[] = {"_orxGetObjectFactory@16",
                                                  "orxGetObjectFactory"};
constexpr const char* kSetParentObjectNames[] = {"_setParentObject@16", "setParentObject"};
constexpr const char* kCanUnloadModuleNames[] = {"_orxCanUnloadModule@16", "orxCanUnloadModule"};

}  // namespace plugin_exports

// A plugin object answering this interface gets the address of the callback table written into
// the word that follows its vtable pointer.
class IEngineCallbackTableReceiver : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x69B2E844;

    const EngineCallbackTable* callback_table = nullptr;

protected:
    ~IEngineCallbackTableReceiver() = default;
};

#define ZAF_PLUGIN_INTERFACE(Name, id)                 \
    class Name : public orx::IObject {                 \
    public:                                            \
        static constexpr orx::iid_t interface_id = id; \
                                                       \
    protected:                                         \
        ~Name() = default;                             \
    }

ZAF_PLUGIN_INTERFACE(IZAFEngine, 0xEDFDEF0B);
ZAF_PLUGIN_INTERFACE(IZAFEngineCompiler, 0xC96ADDA8);
ZAF_PLUGIN_INTERFACE(IZAFLemnis, 0x96CEA61B);
namespace quarantine {
ZAF_PLUGIN_INTERFACE(IZAFQuarantine, 0x6B4F6566);
}
namespace zaf_engine531 {
ZAF_PLUGIN_INTERFACE(IZAFEngine, 0x9205C099);
}
namespace zaf_engine550 {
ZAF_PLUGIN_INTERFACE(IZAFEngine, 0xA945532B);
}
namespace zaf_engine554 {
ZAF_PLUGIN_INTERFACE(IZAFLemnis, 0x6D5D54F9);
}

#undef ZAF_PLUGIN_INTERFACE

}  // namespace zaf_engine
