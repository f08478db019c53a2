// A stand-in engine plugin library: the exports and interfaces that the engine loader relies
// on, over objects that do nothing but report what they were given. Compile definitions make
// the variants the loader must cope with:
//   STANDIN_NO_FACTORY_EXPORT, STANDIN_NO_PARENT_EXPORT, STANDIN_NO_CAN_UNLOAD_EXPORT
//   STANDIN_NEVER_UNLOADS           orxCanUnloadModule always answers 1
//   STANDIN_NO_TABLE_INTERFACE      objects do not answer the callback-table interface
//   STANDIN_ENGINE_531_ONLY         the engine offers only the 5.3.1 engine interface
//   STANDIN_FAIL_FACTORY_EXPORT, STANDIN_FAIL_CREATE_INSTANCE, STANDIN_FAIL_SET_PARENT
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "standins/engine_plugin_probe.h"
#include "zaf_loader/loader_ids.h"
#include "zaf_loader/plugin_contract.h"

// Builds a library that hands out one factory per request for four known class ids; the factory
// makes a PluginObject that carries the id and answers the interfaces belonging to it. Control
// runs from orxGetObjectFactory through CreateInstance to QueryInterface, then optionally
// setParentObject. Factories and objects both enter live_objects on construction and leave it on
// destruction, which is what orxCanUnloadModule reads. Each created object starts with one
// reference, owned by its creator, so a missing Release keeps the module loaded.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace zaf_engine;
using zaf_engine::loader::kEngineClassId;
using zaf_engine::loader::kEngineCompilerClassId;
using zaf_engine::loader::kLemnisClassId;
using zaf_engine::loader::kQuarantineClassId;

#ifdef STANDIN_FAIL_FACTORY_EXPORT
// Its one reader is orxGetObjectFactory, which STANDIN_NO_FACTORY_EXPORT compiles out;
// maybe_unused keeps that variant free of an unused-constant warning.
[[maybe_unused]] constexpr bool kFailFactoryExport = true;
#else
[[maybe_unused]] constexpr bool kFailFactoryExport = false;
#endif
#ifdef STANDIN_FAIL_CREATE_INSTANCE
[[maybe_unused]] constexpr bool kFailCreateInstance = true;
#else
[[maybe_unused]] constexpr bool kFailCreateInstance = false;
#endif
#ifdef STANDIN_FAIL_SET_PARENT
[[maybe_unused]] constexpr bool kFailSetParent = true;
#else
[[maybe_unused]] constexpr bool kFailSetParent = false;
#endif

// Factories and objects alive: the library may be closed when it is 0.
std::atomic<int> live_objects{0};

// Counts itself among the library's live objects, and its own references: the last Release
// deletes it.
class Counted {
public:
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

protected:
    Counted() { ++live_objects; }
    // Virtual because DropReference deletes through a Counted pointer: the whole derived object
    // must be destroyed. As a base destructor it runs after the derived one, so live_objects falls
    // last.
    virtual ~Counted() { --live_objects; }

    std::uint32_t AddReference() { return ++refs_; }
    std::uint32_t DropReference()
    {
        // The atomic decrement gives zero to exactly one caller, who deletes. The result is kept
        // in a local because refs_ no longer exists after the delete.
        const std::uint32_t count = --refs_;
        if (count == 0)
            delete this;
        return count;
    }
    // QueryInterface's answer for the interface found, null when it is not offered.
    orx::result_t Answer(void* found, void** out)
    {
        if (!out)
            return orx::eInvalidArg;
        *out = found;
        // The caller's pointer is already null here, so a refused query leaves no stale address
        // behind.
        if (!found)
            return orx::eNoInterface;
        // This reference belongs to the pointer just handed out; the caller gives it back with
        // Release.
        AddReference();
        return orx::sOk;
    }
    std::uint32_t references() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{1};
};

// The probe comes first, so that the object's identity differs from the addresses of its
// plugin interfaces, as with any plugin built of several interfaces.
class PluginObject final : public standins::IEnginePluginProbe,
                           public IEngineCallbackTableReceiver,
                           public IZAFEngine,
                           public zaf_engine531::IZAFEngine,
                           public zaf_engine550::IZAFEngine,
                           public IZAFEngineCompiler,
                           public IZAFLemnis,
                           public zaf_engine554::IZAFLemnis,
                           public quarantine::IZAFQuarantine,
                           private Counted {
public:
    explicit PluginObject(orx::clsid_t class_id) : class_id_(class_id) {}

    // This one override serves the AddRef of all interface bases, so pointers to different
    // interfaces of an object share a single count.
    std::uint32_t AddRef() override { return AddReference(); }
    std::uint32_t Release() override { return DropReference(); }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return Answer(Find(iid), out);
    }

    orx::clsid_t ClassId() override { return class_id_; }
    orx::IObject* Parent() override { return parent_; }
    const EngineCallbackTable* CallbackTable() override { return callback_table; }
    std::uint32_t References() override { return references(); }

    // Takes a block through the table, writes it, grows it and frees it, so that all three
    // allocator functions are used; false means there is no table or an allocation returned null.
    bool UseTableAllocator(std::uint32_t size) override
    {
        if (!callback_table)
            return false;
        const ZafAllocator* allocation = callback_table->allocation;
        void* block = allocation->malloc_fn(allocation->user_data, size);
        if (!block)
            return false;
        // Touches all size bytes before growing: for a size of 16, 16 bytes are written and
        // realloc_fn is then asked for 32.
        std::memset(block, 0x5A, size);
        void* grown = allocation->realloc_fn(allocation->user_data, block, 2 * size);
        // A null answer is taken as C realloc means it: the old block is still ours and has to be
        // freed. After success only grown may be freed.
        if (!grown) {
            allocation->free_fn(allocation->user_data, block);
            return false;
        }
        allocation->free_fn(allocation->user_data, grown);
        return true;
    }

    bool TraceThroughTable(int level, const char* text) override
    {
        if (!callback_table)
            return false;
        // The length excludes the terminating zero, so "abc" is passed with 3; text must not be
        // null.
        callback_table->trace(level, text, static_cast<int>(std::strlen(text)));
        return true;
    }

    // Keeps the bare pointer without taking a reference, so the parent must outlive any use of
    // what Parent() returns.
    void SetParent(orx::IObject* parent) { parent_ = parent; }

private:
    // Looks first at the ids common to all classes, then at those of class_id_. Each result is
    // cast to its exact interface before it becomes void*, because the bases lie at different
    // addresses and the caller casts back to that same type.
    void* Find(orx::iid_t iid)
    {
        switch (iid) {
        // Both ids give the probe's address, so asking for IObject through any interface yields
        // the same pointer, which can serve as the object's identity.
        case orx::IObject::interface_id:
        case standins::IEnginePluginProbe::interface_id:
            return static_cast<standins::IEnginePluginProbe*>(this);
#ifndef STANDIN_NO_TABLE_INTERFACE
        case IEngineCallbackTableReceiver::interface_id:
            return static_cast<IEngineCallbackTableReceiver*>(this);
#endif
        default:
            break;
        }
        // An id of another class's interface ends in null although the object inherits it: a
        // Lemnis object refuses the engine interfaces.
        switch (class_id_) {
        case kEngineClassId:
#ifndef STANDIN_ENGINE_531_ONLY
            if (iid == zaf_engine::IZAFEngine::interface_id)
                return static_cast<zaf_engine::IZAFEngine*>(this);
            if (iid == zaf_engine550::IZAFEngine::interface_id)
                return static_cast<zaf_engine550::IZAFEngine*>(this);
#endif
            if (iid == zaf_engine531::IZAFEngine::interface_id)
                return static_cast<zaf_engine531::IZAFEngine*>(this);
            break;
        case kEngineCompilerClassId:
            if (iid == IZAFEngineCompiler::interface_id)
                return static_cast<IZAFEngineCompiler*>(this);
            break;
        case kLemnisClassId:
            if (iid == zaf_engine::IZAFLemnis::interface_id)
                return static_cast<zaf_engine::IZAFLemnis*>(this);
            if (iid == zaf_engine554::IZAFLemnis::interface_id)
                return static_cast<zaf_engine554::IZAFLemnis*>(this);
            break;
        case kQuarantineClassId:
            if (iid == quarantine::IZAFQuarantine::interface_id)
                return static_cast<quarantine::IZAFQuarantine*>(this);
            break;
        default:
            break;
        }
        return nullptr;
    }

    const orx::clsid_t class_id_;
    orx::IObject* parent_ = nullptr;
};

// Made for one class id, which it passes to each object it creates; while referenced it also keeps
// live_objects above 0.
class PluginFactory final : public orx::IObjectFactory, private Counted {
public:
    explicit PluginFactory(orx::clsid_t class_id) : class_id_(class_id) {}

    std::uint32_t AddRef() override { return AddReference(); }
    std::uint32_t Release() override { return DropReference(); }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        const bool offered =
            iid == orx::IObject::interface_id || iid == orx::IObjectFactory::interface_id;
        return Answer(offered ? static_cast<orx::IObjectFactory*>(this) : nullptr, out);
    }

    orx::result_t CreateInstance(orx::IServiceLocator* locator, orx::iid_t iid,
                                 void** out) override
    {
        if (!locator || !out)
            return orx::eInvalidArg;
        // Fails before an object exists, so live_objects is unchanged and the caller's pointer is
        // not written.
        if (kFailCreateInstance)
            return standins::kCreateInstanceFailure;
        auto* object = new (std::nothrow) PluginObject(class_id_);
        if (!object)
            return orx::eOutOfMemory;
        const orx::result_t result = object->QueryInterface(iid, out);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1, the
        // caller's; after a refused one it goes from 1 to 0 and the object is deleted.
        object->Release();
        return result;
    }

private:
    const orx::clsid_t class_id_;
};

}  // namespace

#ifndef STANDIN_NO_FACTORY_EXPORT
static bool IsPluginClass(orx::clsid_t class_id)
{
    return class_id == kEngineClassId || class_id == kEngineCompilerClassId ||
           class_id == kLemnisClassId || class_id == kQuarantineClassId;
}

STANDIN_EXPORT orx::result_t orxGetObjectFactory(orx::IServiceLocator* locator,
                                                 orx::clsid_t class_id, orx::IObjectFactory** out)
{
    if (!locator || !out)
        return orx::eInvalidArg;
    *out = nullptr;
    // Comes after the output is cleared, so the caller sees null together with the failure code.
    if (kFailFactoryExport)
        return standins::kFactoryExportFailure;
    if (!IsPluginClass(class_id))
        return orx::eNotImplemented;
    *out = new (std::nothrow) PluginFactory(class_id);
    // The factory's initial reference passes to the caller, so no AddRef is needed.
    return *out ? orx::sOk : orx::eOutOfMemory;
}
#endif

#ifndef STANDIN_NO_PARENT_EXPORT
STANDIN_EXPORT orx::result_t setParentObject(orx::IObject* object, orx::IObject* parent)
{
    if (!object)
        return orx::eInvalidArg;
    if (kFailSetParent)
        return standins::kSetParentFailure;
    void* probe = nullptr;
    if (orx::Failed(object->QueryInterface(standins::IEnginePluginProbe::interface_id, &probe)))
        return orx::eNoInterface;
    // The void* goes back to the probe type that Find produced before the downcast, which adjusts
    // the address if needed. The downcast holds only for objects created by this library.
    static_cast<PluginObject*>(static_cast<standins::IEnginePluginProbe*>(probe))
        ->SetParent(parent);
    // Gives back the reference that the query above added; otherwise the object would never reach
    // zero.
    static_cast<standins::IEnginePluginProbe*>(probe)->Release();
    return orx::sOk;
}
#endif

#ifndef STANDIN_NO_CAN_UNLOAD_EXPORT
STANDIN_EXPORT orx::result_t orxCanUnloadModule()
{
#ifdef STANDIN_NEVER_UNLOADS
    return 1;
#else
    // With a factory and its one object alive the count is 2; releasing the factory leaves 1 and
    // the answer 1, and releasing the object too turns it to 0.
    return live_objects.load() == 0 ? 0 : 1;
#endif
}
#endif
