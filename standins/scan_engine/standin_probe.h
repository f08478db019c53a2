// What the stand-in engine plugin records of its callers and what a test can script: the test
// reaches it through the plugin's export zafStandInEngineProbe after the plugin is loaded.
// The plugin and the tests are built together, so the record may hold standard types.
#pragma once

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orx/iobject.h"
#include "standin_files.h"
#include "zaf_engine/engine_interfaces.h"

namespace zaf_standin {

inline constexpr const char* kProbeExport = "zafStandInEngineProbe";

// Class ids the plugin's factory serves.
constexpr orx::clsid_t kEngineClassId = 0xFADF7FC2;
constexpr orx::clsid_t kCompilerClassId = 0xDBEF1827;
constexpr orx::clsid_t kLemnisClassId = 0x7461FE9F;

// The section of the compiled database that holds the rules (standin_files.h).
constexpr std::uint32_t kRulesSectionId = 0x300100;

// Results of the stand-in's own failures.
constexpr orx::result_t kCorruptDatabase = static_cast<orx::result_t>(0xA0000002u);
constexpr orx::result_t kDatabaseRefused = static_cast<orx::result_t>(0xA0000007u);
constexpr orx::result_t kCompileRefused = static_cast<orx::result_t>(0xA0000010u);
constexpr orx::result_t kWriteFailed = static_cast<orx::result_t>(0xA0000005u);

struct CapturedItem {
    std::string text;
    // -1 for the lists without weights.
    std::int64_t weight;
};

struct CapturedList {
    // "dns", "ip", "email" or "phrase".
    std::string kind;
    std::vector<CapturedItem> items;
};

// One Check call as the engine received it.
struct CapturedCheck {
    std::vector<std::uint8_t> envelope_bytes;
    std::string client_name;
    std::string helo_name;
    std::string mail_from;
    bool recipients_null = false;
    std::size_t recipient_count = 0;
    std::vector<std::string> recipients;
    bool message_null = false;
    std::size_t message_length = 0;
    std::uint32_t message_kind = 0;
    // The options record up to its extra-options vector, byte for byte.
    std::vector<std::uint8_t> option_bytes;
    std::vector<zaf_engine::CheckOption> extra_options;
    std::vector<CapturedList> lists;
    const void* context = nullptr;
};

struct CapturedCompile {
    std::vector<std::u16string> folders;  // core, local, tmp, db.fs, plugins
    std::uint8_t first_flag = 0;
    std::uint8_t second_flag = 0;
    std::u16string service_folder;
    std::vector<std::uint32_t> log_levels;
};

struct LemnisScript {
    orx::result_t start_result = 0;
    orx::result_t stop_result = 0;
    orx::result_t restart_result = 0;
    std::uint8_t restart_needed = 0;
};

struct CapturedLemnisStart {
    std::u16string database;
    std::u16string service;
    std::u16string plugins;
    const void* reserved = nullptr;
    const void* tcp_transport_factory = nullptr;
};

// A count that many threads change at once: each changes a slot picked by its thread, so that
// they seldom drag one cache line between processors; the count is the sum of the slots (a
// slot alone may go below zero when another thread ends what one began).
class SpreadCount {
public:
    void operator++() { Slot().fetch_add(1, std::memory_order_relaxed); }
    void operator--() { Slot().fetch_sub(1, std::memory_order_relaxed); }
    operator int() const
    {
        int sum = 0;
        for (const PaddedSlot& slot : slots_)
            sum += slot.value.load(std::memory_order_relaxed);
        return sum;
    }

private:
    struct alignas(64) PaddedSlot {
        std::atomic<int> value{0};
    };

    std::atomic<int>& Slot()
    {
        return slots_[std::hash<std::thread::id>()(std::this_thread::get_id()) % slots_.size()].value;
    }

    std::array<PaddedSlot, 16> slots_;
};

// One probe serves every copy of the plugin library in the process (the loader unpacks the
// compiler from an update into a file of its own): the copy that the test opened with
// RTLD_GLOBAL owns it.
struct Probe {
    mutable std::mutex mutex;
    std::condition_variable changed;

    // Objects alive, by kind; counted without the mutex, which every check would contend for.
    std::atomic<int> live_engines{0};
    std::atomic<int> live_databases{0};
    // Every check makes and releases eight lists.
    SpreadCount live_lists;
    std::atomic<int> live_contexts{0};
    std::atomic<int> live_compilers{0};
    std::atomic<int> live_lemnis{0};

    // Checks are recorded in `checks` only while a test sets this: a long run records nothing.
    std::atomic<bool> record_checks{false};

    // The processor time of the engine's Check calls on their threads, added up while a
    // benchmark sets `time_checks` or kCheckTimeFileVariable names a file.
    std::atomic<bool> time_checks{false};
    std::atomic<std::uint64_t> timed_checks{0};
    std::atomic<std::uint64_t> check_nanoseconds{0};

    std::vector<std::uint32_t> engine_log_levels;
    std::vector<std::u16string> engine_service_folders;
    std::vector<std::u16string> opened_databases;
    std::vector<CapturedCheck> checks;
    std::vector<CapturedCompile> compiles;

    LemnisScript lemnis_script;
    std::vector<CapturedLemnisStart> lemnis_starts;
    int lemnis_stops = 0;
    int lemnis_restart_questions = 0;
    std::vector<std::uint32_t> lemnis_log_levels;

    // Checks of messages with the hold marker wait inside Check until released.
    int held_checks = 0;
    int released_checks = 0;
    // While set, compilations wait inside Compile until released.
    bool hold_compiles = false;
    int held_compiles = 0;
    int released_compiles = 0;

    // Clears every record and script; the live counts stay.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        engine_log_levels.clear();
        engine_service_folders.clear();
        opened_databases.clear();
        checks.clear();
        record_checks = false;
        time_checks = false;
        timed_checks = 0;
        check_nanoseconds = 0;
        compiles.clear();
        lemnis_script = LemnisScript{};
        lemnis_starts.clear();
        lemnis_stops = 0;
        lemnis_restart_questions = 0;
        lemnis_log_levels.clear();
        held_checks = 0;
        released_checks = 0;
        hold_compiles = false;
        held_compiles = 0;
        released_compiles = 0;
    }

    // Waits until `count` checks are held inside Check.
    void WaitForHeldChecks(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held_checks >= count; });
    }

    // Waits until `count` compilations are held inside Compile.
    void WaitForHeldCompiles(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held_compiles >= count; });
    }

    // Lets the held compilations go on and holds no more.
    void ReleaseHeldCompiles()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hold_compiles = false;
            released_compiles = held_compiles;
        }
        changed.notify_all();
    }

    // Lets `count` more held checks go on.
    void ReleaseHeldChecks(int count)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released_checks += count;
        }
        changed.notify_all();
    }
};

using ProbeEntry = Probe* (*)();

// The probe of the plugin library at `path`, which stays open for the rest of the program;
// null when it does not open. Opened with RTLD_GLOBAL before anything loads the plugin, so
// that the copies the loader unpacks use the same probe.
inline Probe* OpenProbe(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    const auto entry =
        reinterpret_cast<ProbeEntry>(library ? dlsym(library, kProbeExport) : nullptr);
    return entry ? entry() : nullptr;
}

}  // namespace zaf_standin
