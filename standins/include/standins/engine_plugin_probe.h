// The stand-in engine plugin (standins/engine_plugin) as its tests see it: ids, the results of
// its failing variants, and a probe interface through which a test reads what the loader gave
// the plugin object and makes the object use its callback table.
#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "zaf_loader/engine_callback_table.h"

namespace standins {

// Results of the variants whose factory export, CreateInstance or setParentObject fails.
constexpr orx::result_t kFactoryExportFailure = static_cast<orx::result_t>(0x80000042u);
constexpr orx::result_t kCreateInstanceFailure = static_cast<orx::result_t>(0x80000046u);
constexpr orx::result_t kSetParentFailure = static_cast<orx::result_t>(0x8000006Au);

// Every stand-in plugin object answers it; it is the object's identity (its orx::IObject).
class IEnginePluginProbe : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x5E1F0B0E;

    virtual orx::clsid_t ClassId() = 0;
    // What setParentObject gave the object (not counted), null before.
    virtual orx::IObject* Parent() = 0;
    // What the loader wrote after the vtable pointer of the table interface, null before.
    virtual const zaf_engine::EngineCallbackTable* CallbackTable() = 0;
    virtual std::uint32_t References() = 0;
    // Allocates `size` bytes through the table, grows them to twice the size and frees them;
    // false without a table or when an allocation fails.
    virtual bool UseTableAllocator(std::uint32_t size) = 0;
    // Writes the text through the table's trace callback at the engine level; false without a
    // table.
    virtual bool TraceThroughTable(int level, const char* text) = 0;

protected:
    ~IEnginePluginProbe() = default;
};

}  // namespace standins
