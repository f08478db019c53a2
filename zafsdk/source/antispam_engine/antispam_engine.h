// The SDK side of the scanning engine: binds the engine loader module, compiles downloaded
// updates into the working database, loads database generations and checks messages with them.
// A generation is replaced whole after an update while the checks in flight finish on the old
// one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/loaded_module.h"
#include "orx/datetime.h"
#include "orx/exception.h"
#include "orx/iservice_locator.h"
#include "orx/locator_tracer_holder.h"
#include "orx/objptr.h"
#include "zaf_engine/engine_interfaces.h"
#include "zaf_loader/izaf_loader.h"
#include "zafsdk/source/antispam_engine/engine_folders.h"
#include "zafsdk/source/antispam_engine/lemnis.h"
#include "zafsdk/source/common/scan_checks.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {

// The module file of the engine loader, opened by name on the dynamic loader's search path.
inline constexpr const char* kZafLoaderModuleFile = "libzaf-loader-5-7-0.x.so";

// The databases of the core folder did not compile, or what they compiled into did not load; the
// binding itself stood. The failure that refused them is the nested exception, whose result code
// this one carries (eUnknownException when it had none).
class DatabasesRefusedException
    : public orx::ExceptionBase<DatabasesRefusedException, orx::ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "DatabasesRefusedException"; }
};

// The updates date held in the unpacked data of "data.set.idn.dpx": the decimal seconds after
// the last blank (or the whole text), as ticks; orx::DateTime::kNoTimeTicks when there is none.
// A date is usable from orx::DateTime::kEarliestTicks on.
std::int64_t ParseUpdatesDate(const std::uint8_t* first, const std::uint8_t* last);

// The engine status of a verdict as the SDK's status (compared unsigned; 7 and up is ERROR).
_zaf_status_t ToSdkStatus(std::uint32_t engine_status);

// One loaded database generation, shared by the engine and the checks that lease it.
class EngineInstance {
public:
    using EngineHolder = zaf_engine::loader::IZafObjectHolder<zaf_engine::zaf_engine550::IZAFEngine>;

    explicit EngineInstance(orx::IServiceLocator* locator);
    EngineInstance(const EngineInstance&) = delete;
    EngineInstance& operator=(const EngineInstance&) = delete;
    // Pooled contexts first, then the database, then the engine holder.
    ~EngineInstance();

    // Loads the engine of the compiled database and opens the database with it. False (traced)
    // when the engine cannot be loaded or the database not opened; other failures throw.
    bool LoadDatabase(const EngineFolders& folders, zaf_engine::loader::IZafLoaderV2* loader,
                      std::uint32_t trace_level);

    zaf_engine::zaf_engine550::IZAFEngineSlots* engine() const;
    zaf_engine::IZAFDatabase* database() const { return database_.get(); }

    // Under the engine mutex: the context returned last, or a new one when none is pooled.
    orx::objptr_t<zaf_engine::IZAFCheckContext> TakeCheckContext();
    // Under the engine mutex: back on top of the pool.
    void ReturnCheckContext(orx::objptr_t<zaf_engine::IZAFCheckContext> context);
    std::size_t pooled_contexts() const { return pool_.size(); }

private:
    void TraceEngineVersion();

    orx::LocatorTracerHolder services_;
    orx::objptr_t<EngineHolder> engine_holder_;
    orx::objptr_t<zaf_engine::IZAFDatabase> database_;
    // Used as a stack: the back is handed out first.
    std::vector<orx::objptr_t<zaf_engine::IZAFCheckContext>> pool_;
};

class AntispamEngine;

// What one check holds while it runs: its generation and one check context of it.
class EngineInstanceLease {
public:
    EngineInstanceLease() = default;
    EngineInstanceLease(const EngineInstanceLease&) = delete;
    EngineInstanceLease& operator=(const EngineInstanceLease&) = delete;
    ~EngineInstanceLease() { Release(); }

    // The current generation and a context of it; a failing context creation throws and
    // leases nothing.
    void Acquire(AntispamEngine& engine);
    // The context goes back to the pool of its own generation; then the references go.
    void Release();

    EngineInstance* instance() const { return instance_.get(); }
    zaf_engine::IZAFCheckContext* context() const { return context_.get(); }

private:
    std::shared_ptr<EngineInstance> instance_;
    std::recursive_mutex* mutex_ = nullptr;
    orx::objptr_t<zaf_engine::IZAFCheckContext> context_;
};

// The scanner's anti-spam check.
class AntispamEngine final : public AntispamCheck {
public:
    // Creates the engine folders, binds the loader module and loads the compiled database
    // (compiling the updates first when the core folder has a usable updates date). Throws
    // when no generation could be loaded: DatabasesRefusedException when the databases were
    // what failed.
    AntispamEngine(orx::IServiceLocator* locator, const std::string& working_directory,
                   const std::string& databases_directory, bool lemnis_enabled);
    AntispamEngine(const AntispamEngine&) = delete;
    AntispamEngine& operator=(const AntispamEngine&) = delete;
    // Call only when no check runs and no lease is held any more.
    ~AntispamEngine() override;

    // After an update that changed the databases: compiles them and installs a new
    // generation. Returns whether one was installed; compile failures throw.
    bool ReloadAfterUpdate() override;
    // Keeps the engine's log level in step with the SDK's trace level.
    void SetLogLevel(std::uint32_t trace_level) override;

    // Checks the message with the current generation and writes the verdict into `result`,
    // the engine's further results into `details` (zero-filled by the caller) and the hold mark
    // into `hold_mark`. Failures throw; nothing leased or built stays alive after them.
    void CheckMessage(const ScanSettings& settings, const MessageEnvelope& message,
                      zaf_engine::CheckDetails& details, AntispamCheckResult& result,
                      std::uint8_t& hold_mark) override;

    const EngineFolders& folders() const { return folders_; }
    // The generation in use now (tests and diagnostics).
    std::shared_ptr<EngineInstance> current_instance();

private:
    friend class EngineInstanceLease;

    // Closes the loader module after everything made from it is gone.
    struct ModuleHandle {
        ModuleHandle() = default;
        ModuleHandle(const ModuleHandle&) = delete;
        ModuleHandle& operator=(const ModuleHandle&) = delete;
        ~ModuleHandle();
        qd_sdk::LoadedModule module;
    };

    orx::ITracer* tracer() const { return services_.GetTracer(); }
    void BindLoader();
    void LoadCompiledDatabase();
    std::int64_t ReadUpdatesDate();
    void CompileUpdates();
    bool ReloadDatabase();

    orx::LocatorTracerHolder services_;
    EngineFolders folders_;
    // The databases' core folder, into which updates are downloaded.
    orx::string_t core_folder_;
    ModuleHandle loader_module_;
    orx::objptr_t<zaf_engine::loader::IZafLoaderV2> loader_;
    std::shared_ptr<EngineInstance> current_;
    // Guards the current generation, the last applied level and every context pool.
    std::recursive_mutex mutex_;
    std::unique_ptr<Lemnis> lemnis_;
    std::uint32_t applied_level_ = 0;
};

// The anti-spam check of an in-process engine: the binding over the engine loader
// (AntispamCheckFactory).
std::unique_ptr<AntispamCheck> MakeBoundAntispamCheck(orx::IServiceLocator* locator,
                                                      const std::string& working_directory,
                                                      const std::string& databases_directory,
                                                      bool lemnis_enabled);

}  // namespace zafsdk
