// The common part of both loader classes: the plugin table, the plugin libraries, and the
// flows that find a plugin library in the databases or in an update.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "ZUtils/zaf_allocator.h"
#include "engine_callbacks.h"
#include "orx/object_root.h"
#include "orx/vector.h"
#include "zaf_loader/izaf_loader.h"

namespace hvn {
template <class T>
class SequenceOF;
class ZafDllInfoFull;
}  // namespace hvn

namespace zaf_engine::loader {

using PluginInfoList = hvn::SequenceOF<hvn::ZafDllInfoFull>;

class CZafLoaderBase : public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    // Loads the library at `path`, creates its object of `class_id` and records it in the
    // plugin table; on success *out holds the object with one reference for the caller.
    orx::result_t CreateDllInstance(const char16_t* path, orx::clsid_t class_id,
                                    orx::IObject** out) noexcept;
    // Takes over one reference of `object` (released in every case) and closes its library
    // when the plugin allows it. The object is matched by identity, so any of its interfaces
    // may be given back.
    orx::result_t DestroyDllInstance(orx::IObject* object) noexcept;
    orx::result_t DestroyObject(orx::IObject* object) noexcept;

    // The plugin library that the base file's records name, joined to the given folder or to
    // the working folder the records hold.
    orx::result_t CreateFromBase(const PluginBaseArgs* args, orx::clsid_t class_id,
                                 orx::IObject** out) noexcept;
    // The engine compiler from an update folder: the plugin library is unpacked into the
    // temporary folder first. The class is always the compiler's, whatever `class_id` says.
    orx::result_t CreateFromUpdate(const PluginUpdateArgs* args, orx::clsid_t class_id,
                                   orx::IObject** out) noexcept;

    // Entries of the plugin table, given-back objects whose library stays open included.
    std::size_t PluginEntryCount() const;
    const EngineCallbackTable* callback_table() const { return table_; }
    const ZafAllocator* allocation() const { return allocation_; }

protected:
    CZafLoaderBase(orx::IServiceLocator* locator, orx::IObject* parent);
    ~CZafLoaderBase();

private:
    // One open of one plugin library file, closed with the record.
    struct LoadedLibrary {
        void* handle = nullptr;
        LoadedLibrary() = default;
        LoadedLibrary(const LoadedLibrary&) = delete;
        LoadedLibrary& operator=(const LoadedLibrary&) = delete;
        ~LoadedLibrary();
    };
    // The entry holds no reference of its own on the object: the caller's reference is the one
    // given back. A null object marks a given-back object whose library could not be closed.
    struct PluginEntry {
        orx::IObject* object;
        std::unique_ptr<LoadedLibrary> library;
    };

    orx::result_t LoadPlugin(const char16_t* path, orx::clsid_t class_id, orx::IObject** out);
    orx::result_t GiveBack(orx::IObject* object);
    // Removes the entry of `library` and hands its record to the caller, who closes it.
    std::unique_ptr<LoadedLibrary> TakeEntryOf(const LoadedLibrary* library);

    orx::result_t CreateFromBaseFlow(const PluginBaseArgs* args, orx::clsid_t class_id,
                                     orx::IObject** out);
    orx::result_t CreateFromUpdateFlow(const PluginUpdateArgs* args, orx::IObject** out);
    // A reader of the plugin list (base file or update folder): 0, or an engine error code.
    using PluginListReader = int (*)(const ZafAllocator* allocator, const char* path,
                                     PluginInfoList& list);
    orx::result_t ExtractPluginInfo(PluginListReader reader, const char16_t* path,
                                    PluginInfoList& list, const char* failure_line);
    orx::result_t ExtractPluginInfoFromBase(const char16_t* base_path, PluginInfoList& list);
    orx::result_t ExtractPluginInfoFromUpdate(const char16_t* update_folder,
                                              PluginInfoList& list);
    orx::result_t LoadLoaderFromUpdate(const PluginUpdateArgs* args, const PluginInfoList& list,
                                       orx::IObject** out);
    // One level-300 record of exactly `text` (and `more`, when given) through the tracer.
    void TraceError(const char* text, const char* more = nullptr) const;


    // Guards the table: holders of one loader may be released on any thread while another
    // thread creates objects. Recursive, as a plugin's release may come back into the loader.
    mutable std::recursive_mutex plugins_mutex_;
    orx::vector_t<PluginEntry> plugins_;
    orx::IObject* parent_;
    GContextHolder context_;
    ZafAllocator* allocation_;
    const EngineCallbackTable* table_;
};

}  // namespace zaf_engine::loader
