// The run-time binding of an OpenSSL library: the library is opened once per loaded copy of the
// module, from the module's own folder or else by its name on the loader's path, and a table of
// entry points is filled by name, so that the module calls the library as if it were linked
// against it. One binding per library (libcrypto, libssl), each with a lock, a state and a
// table of its own; the state is destroyed, closing the library, with the module's exit-time
// destructors, in the reverse order of the bindings' first loads.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/result_codes.h"
#include "orx/spin_lock.h"

namespace OpenSslBinding {

// One row of a function table (*_functions.def).
struct BoundFunction {
    // The name the library is asked for first.
    const char* name;
    // The name that OpenSSL 3.0 gives the same function, or null.
    const char* newer_name;
    // The module's own stand-in for a function that 3.0 no longer has, or null.
    void* replacement;
    // The extras (bits of LibraryTable::extra_names) that the replacement calls.
    std::uint32_t replacement_needs;
};

struct LibraryTable {
    // The module name, made into the file name by the module file-name rule: "crypto".
    const char* module_name;
    // The library as the loader's path knows it, opened when the module's folder has none.
    const char* loader_name;
    // An address inside the module, whose file gives the module's folder.
    const void* module_anchor;
    // The call that fills the table, as the failure text names it.
    const char* getter_text;

    const BoundFunction* functions;
    std::size_t function_count;
    // One per function; null until a load fills it.
    void** entries;

    const char* const* extra_names;
    std::size_t extra_count;
    void** extra_entries;
};

// Fills table.entries from `module`: each function by its name, else by its newer name, else by
// its replacement when the library has every extra that the replacement calls. The loader's
// error text of a name not found is read and dropped. sOk, or eNotFound with the name of the
// first function left without an entry in *missing and every entry cleared again.
orx::result_t GetSymbols(const LibraryTable& table, void* module, const char** missing);

// The library's file in the folder of `module_path`: the folder is the path up to its last '/'
// ("/" when that is the first character, empty without one), then a '/' unless the folder is
// empty or ends in one, then the file name of `module_name`.
orx::string8_t LibraryPathBeside(const orx::string8_t& module_path, const char* module_name);

// Ends the process with a message naming `name`: a forwarding function was called while its
// library is not bound.
[[noreturn]] void CalledWhileUnbound(const char* name) noexcept;

// The entry of `index` as the function type F.
template <class F>
F BoundEntry(void* const* entries, std::size_t index, const char* name) noexcept
{
    void* entry = entries[index];
    if (!entry)
        CalledWhileUnbound(name);
    return reinterpret_cast<F>(entry);
}

// The library handle of a binding's state.
class DynamicModule {
public:
    DynamicModule() = default;
    DynamicModule(const DynamicModule&) = delete;
    DynamicModule& operator=(const DynamicModule&) = delete;
    ~DynamicModule() { Close(); }

    // dlopen with RTLD_NOW (immediate binding, local scope); false when the loader refuses.
    bool Open(const char* path) noexcept;
    void Close() noexcept;
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

class LibraryBinding {
public:
    explicit constexpr LibraryBinding(const LibraryTable& table) noexcept : table_(table) {}
    LibraryBinding(const LibraryBinding&) = delete;
    LibraryBinding& operator=(const LibraryBinding&) = delete;

    // Opens the library and fills the table, once; returns at once when an earlier call did.
    // Throws std::runtime_error when the module's file is unknown to the loader, when the
    // library opens neither beside the module nor from the loader's path, or when it lacks a
    // function of the table (the library is closed again). A failure is not remembered: the
    // next call tries again.
    void Load();

    // Nothing: the library stays open until the state is destroyed.
    void Unload() noexcept {}

private:
    struct StaticData {
        StaticData();
        StaticData(const StaticData&) = delete;
        StaticData& operator=(const StaticData&) = delete;
        ~StaticData();

        DynamicModule g_module;
        // 0 until the table is filled, then 1.
        std::atomic<std::int32_t> loaded{0};
        pthread_mutex_t mutex;
    };

    StaticData& CreatedStaticData();
    void LoadUnderMutex(StaticData& staticData);
    static void DestroyStaticData(void* binding) noexcept;

    const LibraryTable& table_;
    orx::SpinLock creation_lock_;
    StaticData* static_data_ = nullptr;
};

}  // namespace OpenSslBinding
