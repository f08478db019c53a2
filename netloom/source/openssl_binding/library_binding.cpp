/*
 * Binds a library at run time by filling a table of entry points from it. A load opens the library
 * beside the module or by its loader name, then resolves the functions in table order, falling
 * back from the name to a newer name and then to a replacement. The mutex and library handle live
 * in data made on first use and destroyed by an exit-time handler. A failed load leaves the
 * binding unloaded, so the next call tries again.
 */
#include "library_binding.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "orx/dl.h"
#include "orx/lock_traits.h"
#include "orx/module_path.h"

// The module's own handle for its exit-time destructors.
extern "C" void* __dso_handle;

namespace OpenSslBinding {
namespace {

constexpr const char* kModulePathFailure = "Error in 'orx::GetModulePath(&SSLeay, moduleFullPath)'";
constexpr const char* kOpenFailure = "Error in 'staticData.g_module.Open(moduleFullPath.c_str())'";
constexpr const char* kMutexFailure = "Error in 'InitRecursiveMutex(&staticData.mutex)'";

// A null address counts as missing. The error state is cleared before the lookup and after a
// failed one, so no stale message is left for a later dlerror caller.
void* Lookup(void* module, const char* name)
{
    ::dlerror();
    void* address = ::dlsym(module, name);
    if (!address)
        ::dlerror();
    return address;
}

void ClearEntries(const LibraryTable& table)
{
    std::fill(table.entries, table.entries + table.function_count, nullptr);
    std::fill(table.extra_entries, table.extra_entries + table.extra_count, nullptr);
}

// True when every extra of `needs` is bound; each is looked up once per load.
bool HasExtras(const LibraryTable& table, void* module, std::uint32_t needs,
               std::uint32_t& looked_up)
{
    for (std::size_t bit = 0; bit < table.extra_count; ++bit) {
        // Bit n of needs stands for extra n, so needs of 5 asks for extras 0 and 2. A 32-bit mask
        // limits the table to 32 extras.
        const std::uint32_t mask = std::uint32_t{1} << bit;
        if (!(needs & mask))
            continue;
        // The bit is set even when the lookup fails, so a later function needing the same extra is
        // refused without another search.
        if (!(looked_up & mask)) {
            table.extra_entries[bit] = Lookup(module, table.extra_names[bit]);
            looked_up |= mask;
        }
        if (!table.extra_entries[bit])
            return false;
    }
    return true;
}

}  // namespace

// All or nothing: on failure the entries are cleared and missing names the first function that
// could not be bound. On success missing is left untouched.
orx::result_t GetSymbols(const LibraryTable& table, void* module, const char** missing)
{
    std::uint32_t extras_looked_up = 0;
    for (std::size_t i = 0; i < table.function_count; ++i) {
        const BoundFunction& function = table.functions[i];
        void* entry = Lookup(module, function.name);
        if (!entry && function.newer_name)
            entry = Lookup(module, function.newer_name);
        // A replacement is taken only if the extras it calls are bound; with needs of 0 it is
        // taken at once.
        if (!entry && function.replacement &&
            HasExtras(table, module, function.replacement_needs, extras_looked_up))
            entry = function.replacement;
        if (!entry) {
            ClearEntries(table);
            *missing = function.name;
            return orx::eNotFound;
        }
        table.entries[i] = entry;
    }
    return orx::sOk;
}

// "/opt/app/libx.so" gives "/opt/app", then a slash and the file name. "/libx.so" keeps its one
// slash, and a path without a slash gives the bare file name.
orx::string8_t LibraryPathBeside(const orx::string8_t& module_path, const char* module_name)
{
    const char* begin = module_path.data();
    const char* last_slash = std::strrchr(begin, '/');
    orx::string8_t path;
    if (last_slash)
        path.assign(begin, static_cast<std::uint32_t>(last_slash == begin ? 1 : last_slash - begin));
    if (!path.empty() && path[path.size() - 1] != '/')
        path.push_back('/');
    path.append(orx::dl::ModuleFileName(orx::string8_t(module_name)));
    return path;
}

void CalledWhileUnbound(const char* name) noexcept
{
    std::fprintf(stderr, "netloom: '%s' called while its library is not bound\n", name);
    std::abort();
}

bool DynamicModule::Open(const char* path) noexcept
{
    // RTLD_NOW makes unresolved symbols of the library fail here rather than at a later call.
    handle_ = ::dlopen(path, RTLD_NOW);
    return handle_ != nullptr;
}

void DynamicModule::Close() noexcept
{
    if (handle_)
        ::dlclose(handle_);
    handle_ = nullptr;
}

LibraryBinding::StaticData::StaticData()
{
    if (orx::detail::InitRecursiveMutex(&mutex) != 0)
        throw std::runtime_error(kMutexFailure);
}

// The mutex first, then the library.
LibraryBinding::StaticData::~StaticData()
{
    ::pthread_mutex_destroy(&mutex);
    g_module.Close();
}

void LibraryBinding::Load()
{
    StaticData& staticData = CreatedStaticData();
    // The acquire pairs with the release store below: a thread that reads 1 also sees the filled
    // entries.
    if (staticData.loaded.load(std::memory_order_acquire) == 1)
        return;
    orx::MutexGuard guard(&staticData.mutex);
    // Another thread may have finished loading while this one waited; the mutex already gives the
    // ordering, so relaxed is enough.
    if (staticData.loaded.load(std::memory_order_relaxed) == 1)
        return;
    LoadUnderMutex(staticData);
    // Reached only if loading did not throw.
    staticData.loaded.store(1, std::memory_order_release);
}

LibraryBinding::StaticData& LibraryBinding::CreatedStaticData()
{
    orx::SpinLockGuard guard(creation_lock_);
    if (!static_data_) {
        StaticData* created = new StaticData();
        // Registered before the pointer is published, so a failed registration leaves nothing
        // behind and a later call starts anew. The module's handle ties the destruction to its
        // unloading or to process exit.
        if (abi::__cxa_atexit(&LibraryBinding::DestroyStaticData, this, &__dso_handle) != 0) {
            delete created;
            throw std::bad_alloc();
        }
        static_data_ = created;
    }
    return *static_data_;
}

void LibraryBinding::LoadUnderMutex(StaticData& staticData)
{
    orx::string8_t moduleFullPath;
    if (orx::Failed(orx::GetModulePath(table_.module_anchor, moduleFullPath)))
        throw std::runtime_error(kModulePathFailure);
    moduleFullPath = LibraryPathBeside(moduleFullPath, table_.module_name);
    // Beside the module first; else the library that the loader's path gives, the one that
    // libcurl is linked against, so that both share its objects.
    const char* opened = moduleFullPath.c_str();
    // Only a failure to open leads to the loader's name; a library that opens but lacks a function
    // ends the load.
    if (!staticData.g_module.Open(opened)) {
        opened = table_.loader_name;
        if (!staticData.g_module.Open(opened))
            throw std::runtime_error(kOpenFailure);
    }
    const char* missing = nullptr;
    if (orx::Failed(GetSymbols(table_, staticData.g_module.handle(), &missing))) {
        // GetSymbols has already cleared the entries, so none points into the library closed here.
        staticData.g_module.Close();
        throw std::runtime_error(std::string("Error in '") + table_.getter_text + "': '" +
                                 missing + "' is not in '" + opened + "'");
    }
}

void LibraryBinding::DestroyStaticData(void* binding) noexcept
{
    LibraryBinding* self = static_cast<LibraryBinding*>(binding);
    delete self->static_data_;
    self->static_data_ = nullptr;
}

}  // namespace OpenSslBinding
