/*
 * Binds the engine loader module, compiles updates into the working database and installs each
 * loaded result as a new generation. The constructor binds the loader, creates Lemnis and then
 * loads the first generation; ReloadAfterUpdate repeats only the compile and load steps. A
 * generation is built without the mutex, which then guards the swap of `current_`. A lease shares
 * ownership of its generation and borrows a context from that generation's pool, so a swap does
 * not take the database away from a running check. Teardown goes backwards: contexts, database,
 * engine, loader, and the module last.
 */
#include "zafsdk/source/antispam_engine/antispam_engine.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "oem/helpers/qd_sdk/socks.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/unsqueeze.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/dl.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "zaf_loader/loader_ids.h"

namespace zafsdk {

namespace {

constexpr const char* kAntispamEngineSource = "antispam_engine/antispam_engine";

// strtoul in base 10 on a 32-bit unsigned long: leading white space and a sign, out-of-range
// values saturate; false unless the whole text is one number.
bool ParseUnsigned32(const std::uint8_t* first, const std::uint8_t* last, std::uint32_t& value)
{
    const std::uint8_t* at = first;
    // ParseUpdatesDate hands over its token with the blank still in front, so this skip is needed
    // there too.
    while (at != last && std::isspace(*at))
        ++at;
    bool negative = false;
    if (at != last && (*at == '+' || *at == '-'))
        negative = *at++ == '-';
    if (at == last || !std::isdigit(*at))
        return false;
    // On overflow the value is held at 0xFFFFFFFF, so the next digit adds to at most ten times
    // that, which fits in 64 bits however long the number is.
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; at != last && std::isdigit(*at); ++at) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*at - '0');
        if (magnitude > 0xFFFFFFFFull) {
            overflow = true;
            magnitude = 0xFFFFFFFFull;
        }
    }
    // Anything after the digits, even a blank or a line end, refuses the text: "12 " is no number
    // here.
    if (at != last)
        return false;
    // Overflow is decided before the sign: "-4294967296" gives 0xFFFFFFFF, while negating the held
    // value would give 1. A negative number in range wraps as with strtoul, so "-1" gives
    // 0xFFFFFFFF as well.
    if (overflow)
        value = 0xFFFFFFFFu;
    else
        value = negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude))
                         : static_cast<std::uint32_t>(magnitude);
    return true;
}

// The date of a usable updates date as local time: "2014-05-06 09:03:07".
std::string LocalDateText(std::int64_t ticks)
{
    std::tm local{};
    orx::DateTime(ticks).ToLocalTime(&local);
    char text[64];
    // std::tm counts years from 1900 and months from 0, so May 2014 is held as 114 and 4.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

std::int64_t ParseUpdatesDate(const std::uint8_t* first, const std::uint8_t* last)
{
    // Needed before the loop below, which starts at last - 1 and would step in front of an empty
    // range.
    if (first == last)
        return orx::DateTime::kNoTimeTicks;
    // The last blank, looked for down to the second byte.
    const std::uint8_t* token = first;
    // The first byte needs no test, because `token` already starts there. In "5 100" the search
    // stops at the blank and the token is " 100"; only a space counts as a blank, not a tab.
    for (const std::uint8_t* at = last - 1; at > first; --at) {
        if (*at == ' ') {
            token = at;
            break;
        }
    }
    std::uint32_t seconds = 0;
    if (!ParseUnsigned32(token, last, seconds))
        return orx::DateTime::kNoTimeTicks;
    // Widened before the multiplication, so that the product is computed in 64 bits.
    return static_cast<std::int64_t>(seconds) * orx::DateTime::kTicksPerSecond;
}

_zaf_status_t ToSdkStatus(std::uint32_t engine_status)
{
    // The engine's status number is the index, so the order is the mapping: 0 is NOT_SPAM and 6 is
    // MASS_MAIL. A new entry also needs the bound below raised.
    static constexpr _zaf_status_t kStatuses[] = {
        NOT_SPAM, SPAM, PROBABLE, AUTO_RESPONDER, BLACKLISTED, TRUSTED_SOURCE, MASS_MAIL};
    return engine_status < 7 ? kStatuses[engine_status] : ERROR;
}

// ---- EngineInstance -----------------------------------------------------------------------

EngineInstance::EngineInstance(orx::IServiceLocator* locator) : services_(locator) {}

EngineInstance::~EngineInstance()
{
    // The contexts were created by the database and the database was opened by the engine in the
    // holder, so each goes before what it came from.
    pool_.clear();
    database_.reset();
    engine_holder_.reset();
}

zaf_engine::zaf_engine550::IZAFEngineSlots* EngineInstance::engine() const
{
    // The holder is dereferenced unchecked, so this may be called only once CreateEngine550Holder
    // has succeeded.
    return static_cast<zaf_engine::zaf_engine550::IZAFEngineSlots*>(engine_holder_->Get());
}

bool EngineInstance::LoadDatabase(const EngineFolders& folders,
                                  zaf_engine::loader::IZafLoaderV2* loader,
                                  std::uint32_t trace_level)
{
    orx::ITracer* tracer = services_.GetTracer();
    // The engine plugin comes from the compiled database folder, while CompileUpdates takes its
    // compiler from the core folder.
    const zaf_engine::loader::PluginBaseArgs args{folders.database.c_str(), nullptr};
    const orx::result_t loaded = loader->CreateEngine550Holder(&args, engine_holder_.Ref());
    if (orx::Failed(loaded)) {
        ORX_TRACE(tracer, orx::kTraceInfo) << "Can not load database: " << ResultText{loaded};
        return false;
    }
    // Both settings are made before the database is opened, so that the opening already runs with
    // them. A failure here throws, unlike a failed load or opening, which returns false.
    orx::ThrowIfFailed(engine()->SetLogLevel(ToEngineLogLevel(trace_level)), kAntispamEngineSource, 330);
    orx::ThrowIfFailed(engine()->SetServiceFolder(folders.service.c_str()), kAntispamEngineSource, 331);
    const zaf_engine::DatabaseArgs database_args{folders.database.c_str(), nullptr};
    const orx::result_t opened = engine()->OpenDatabase(nullptr, &database_args, database_.Ref());
    if (orx::Failed(opened)) {
        ORX_TRACE(tracer, orx::kTraceInfo) << "Error loading database: " << ResultText{opened};
        return false;
    }
    TraceEngineVersion();
    return true;
}

void EngineInstance::TraceEngineVersion()
{
    zaf_engine::EngineVersion version;
    orx::ThrowIfFailed(database_->GetVersion(&version), kAntispamEngineSource, 352);
    ORX_TRACE(services_.GetTracer(), orx::kTraceAlways)
        << "ZAF Engine Version: " << version.numbers[0] << "." << version.numbers[1] << "."
        << version.numbers[2] << ", '" << version.text << "'";
}

orx::objptr_t<zaf_engine::IZAFCheckContext> EngineInstance::TakeCheckContext()
{
    orx::objptr_t<zaf_engine::IZAFCheckContext> context;
    if (!pool_.empty()) {
        // The reference is moved out first, so pop_back destroys only an emptied pointer.
        context = std::move(pool_.back());
        pool_.pop_back();
        return context;
    }
    // A context is created only when none is pooled, so the pool grows no further than the largest
    // number of leases held at once.
    orx::ThrowIfFailed(database_->CreateCheckContext(nullptr, context.Ref()), kAntispamEngineSource, 371);
    return context;
}

void EngineInstance::ReturnCheckContext(orx::objptr_t<zaf_engine::IZAFCheckContext> context)
{
    pool_.push_back(std::move(context));
}

// ---- EngineInstanceLease ------------------------------------------------------------------

void EngineInstanceLease::Acquire(AntispamEngine& engine)
{
    // A lease that is used again first returns its old context, which would otherwise be
    // overwritten and lost to its pool.
    Release();
    std::lock_guard<std::recursive_mutex> lock(engine.mutex_);
    std::shared_ptr<EngineInstance> instance = engine.current_;
    // Taken while the generation is held only in a local variable: if this throws, `instance_` is
    // still empty and a later Release does nothing.
    context_ = instance->TakeCheckContext();
    instance_ = std::move(instance);
    mutex_ = &engine.mutex_;
}

void EngineInstanceLease::Release()
{
    // An empty `instance_` means that nothing is leased, so the destructor may run after an
    // explicit Release.
    if (!instance_)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        instance_->ReturnCheckContext(std::move(context_));
    }
    // Outside the lock, because this may be the last reference to a replaced generation, whose
    // teardown then does not hold up other checks.
    instance_.reset();
    mutex_ = nullptr;
}

// ---- AntispamEngine -----------------------------------------------------------------------

AntispamEngine::ModuleHandle::~ModuleHandle()
{
    // The handle is null when the module was never opened. If the engine's constructor throws, its
    // destructor does not run, and the module is still closed last because this member is declared
    // before the loader and the generation.
    if (module.handle)
        dlclose(module.handle);
}

AntispamEngine::AntispamEngine(orx::IServiceLocator* locator, const std::string& working_directory,
                               const std::string& databases_directory, bool lemnis_enabled)
    : services_(locator),
      folders_(working_directory),
      core_folder_(JoinFolder(databases_directory, "core"))
{
    for (const orx::string_t* folder :
         {&folders_.base, &folders_.service, &folders_.local, &folders_.plugins, &folders_.tmp})
        qd_sdk::CreateDirectoryRecursive(*folder);
    // The order matters: Lemnis is given the bound loader, and loading a database ends with a
    // restart of Lemnis, which therefore has to exist by then.
    BindLoader();
    lemnis_ = std::make_unique<Lemnis>(locator, working_directory, loader_.get(), lemnis_enabled);
    LoadCompiledDatabase();
}

AntispamEngine::~AntispamEngine()
{
    // An exception that left the destructor would end the process, so a failing stop is only
    // traced and the teardown goes on.
    try {
        lemnis_->Stop();
    } catch (...) {
        orx::TraceExceptionWithLocator(services_.GetServiceLocator(), "Error stopping Lemnis: ");
    }
    // Lemnis was given a plain pointer to the loader, so it goes before the loader does.
    lemnis_.reset();
    current_.reset();
    loader_.reset();
}

void AntispamEngine::BindLoader()
{
    const orx::dl::Result opened =
        orx::dl::Open(&loader_module_.module.handle, qd_sdk::FromUtf8(kZafLoaderModuleFile));
    if (opened.code != 0)
        throw orx::CheckResultFailedException(kAntispamEngineSource, 204, opened.ToResultCode())
            << "Can not load " << kZafLoaderModuleFile
            << " module (you may need to add its directory to LD_LIBRARY_PATH)";
    const orx::ObjectFactoryEntry entry =
        orx::dl::FindObjectFactoryEntry(loader_module_.module.handle);
    if (!entry)
        throw orx::CheckResultFailedException(kAntispamEngineSource, 209, orx::ePlatformError);
    orx::IServiceLocator* locator = services_.GetServiceLocator();
    orx::objptr_t<orx::IObjectFactory> factory;
    orx::ThrowIfFailed(entry(locator, zaf_engine::loader::kZafLoaderV2ClassId, factory.Ref()), kAntispamEngineSource, 212);
    // Every record the loader and its plugins trace begins with "ZAF_ENGINE: ".
    const orx::objptr_t<orx::ITracer> tracer =
        qd_sdk::TracerSocks::Create(locator, "ZAF_ENGINE:", ' ');
    const orx::objptr_t<orx::IServiceLocator> wrapped =
        qd_sdk::ServiceLocatorSocks::Create(locator, tracer.get());
    // The loader gets the wrapped locator; the factory above was looked up with the plain one.
    orx::ThrowIfFailed(
        factory->CreateInstance(wrapped.get(), zaf_engine::loader::IZafLoaderV2::interface_id,
                                reinterpret_cast<void**>(loader_.Ref())), kAntispamEngineSource,
        219);
}

void AntispamEngine::LoadCompiledDatabase()
{
    try {
        const std::int64_t date = ReadUpdatesDate();
        // Without a usable date the compile step is skipped, and the database already in the
        // working folder is loaded as it is.
        if (date >= orx::DateTime::kEarliestTicks) {
            ORX_TRACE(tracer(), orx::kTraceDebug)
                << "Updates datetime (local): " << LocalDateText(date).c_str();
            CompileUpdates();
        }
        // Thrown inside the try, so that a failed load is reported as a refusal of the databases
        // just like a failed compile, with this exception nested in it.
        if (!ReloadDatabase())
            throw orx::CheckFailedException(kAntispamEngineSource, 245) << "Error loading compiled database";
    } catch (const orx::Exception& cause) {
        // Only a ResultCodeException has a code to pass on, hence the cast.
        const auto* coded = dynamic_cast<const orx::ResultCodeException*>(&cause);
        DatabasesRefusedException refused(kAntispamEngineSource, 246,
                                          coded ? coded->GetResult() : orx::eUnknownException);
        refused << "the databases in '" << core_folder_ << "' were refused";
        refused.SetNested(cause);
        throw refused;
    }
}

std::int64_t AntispamEngine::ReadUpdatesDate()
{
    const orx::string_t path = JoinFolder(qd_sdk::ToUtf8String(core_folder_), "data.set.idn.dpx");
    const std::string path_text = qd_sdk::ToUtf8String(path);
    ORX_TRACE(tracer(), orx::kTraceInfo)
        << "Loading updates datetime from: '" << path_text.c_str() << "'";
    std::vector<unsigned char> container;
    try {
        qd_sdk::ReadFile(path, container);
    } catch (const orx::CheckResultFailedException&) {
        // A date file that cannot be read is not fatal: it is traced and counts as having no date,
        // which leads to loading without compiling.
        const std::string prefix = "Error loading updates datetime from '" + path_text + "': ";
        orx::TraceCurrentException(tracer(), orx::kTraceError, prefix.c_str());
        return orx::DateTime::kNoTimeTicks;
    }
    std::vector<std::uint8_t> unpacked;
    const auto [first, last] = qd_sdk::Unsqueeze(container.data(), container.size(), unpacked);
    return ParseUpdatesDate(first, last);
}

void AntispamEngine::CompileUpdates()
{
    const std::uint32_t level = ToEngineLogLevel(GetTraceLevel(tracer()));
    const zaf_engine::loader::PluginUpdateArgs args{core_folder_.c_str(), folders_.tmp.c_str()};
    orx::objptr_t<zaf_engine::loader::IZafObjectHolder<zaf_engine::IZAFEngineCompiler>> holder;
    orx::ThrowIfFailed(loader_->CreateZafEngineObjectHolderEx(&args, holder.Ref()), kAntispamEngineSource, 280);
    auto* compiler = static_cast<zaf_engine::IZAFEngineCompilerSlots*>(holder->Get());
    orx::ThrowIfFailed(compiler->SetLogLevel(level), kAntispamEngineSource, 283);
    orx::ThrowIfFailed(compiler->SetServiceFolder(folders_.service.c_str()), kAntispamEngineSource, 284);
    // The folders are told apart by their position alone: updates are read from the core folder
    // and the result goes to the database folder, from which LoadDatabase then reads.
    const zaf_engine::CompileFolders folders{core_folder_.c_str(), folders_.local.c_str(),
                                             folders_.tmp.c_str(), folders_.database.c_str(),
                                             folders_.plugins.c_str()};
    const orx::result_t compiled = compiler->Compile(nullptr, &folders, 1, 0);
    // Throwing here keeps ReloadDatabase from being reached, so the generation in use stays
    // installed.
    if (orx::Failed(compiled))
        throw orx::CheckResultFailedException(kAntispamEngineSource, 290, compiled)
            << "Error compiling zaf database (updates). Updates may be invalid";
}

bool AntispamEngine::ReloadDatabase()
{
    const std::uint32_t level = GetTraceLevel(tracer());
    // Loaded completely before the mutex is taken, so checks can go on leasing the current
    // generation meanwhile. If loading fails, that generation stays in place.
    auto instance = std::make_shared<EngineInstance>(services_.GetServiceLocator());
    if (!instance->LoadDatabase(folders_, loader_.get(), level))
        return false;
    {
        // After the swap `instance` holds the previous generation, or nothing on the first load.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The old generation dies here unless a lease still holds it.
        current_.swap(instance);
        instance.reset();
        // Recorded under the same lock as the swap, so that SetLogLevel compares against the level
        // the installed engine was really given, even if the trace level has changed during the
        // load.
        applied_level_ = level;
    }
    // Called after the mutex is released, and only when a new generation is in place.
    lemnis_->Restart();
    return true;
}

bool AntispamEngine::ReloadAfterUpdate()
{
    // A compile failure leaves here as it is; only the first load, in LoadCompiledDatabase, wraps
    // it in DatabasesRefusedException.
    CompileUpdates();
    return ReloadDatabase();
}

void AntispamEngine::SetLogLevel(std::uint32_t trace_level)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Compares trace levels, so repeated calls with an unchanged level do not reach the engine.
    if (trace_level == applied_level_)
        return;
    const std::uint32_t engine_level = ToEngineLogLevel(trace_level);
    ORX_TRACE(tracer(), orx::kTraceInfo)
        << "Setting zaf engine log level to " << EngineLogLevelName(engine_level);
    // Only the current generation is changed; one that a lease still holds after a reload keeps
    // its level. `current_` is set here, since construction fails without a first generation.
    orx::ThrowIfFailed(current_->engine()->SetLogLevel(engine_level), kAntispamEngineSource, 318);
    // Stored only after the engine accepted the level, so a call that threw is tried again next
    // time.
    applied_level_ = trace_level;
}

std::shared_ptr<EngineInstance> AntispamEngine::current_instance()
{
    // The pointer is copied under the lock, and the copy keeps that generation alive even if a
    // reload replaces it.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return current_;
}

std::unique_ptr<AntispamCheck> MakeBoundAntispamCheck(orx::IServiceLocator* locator,
                                                      const std::string& working_directory,
                                                      const std::string& databases_directory,
                                                      bool lemnis_enabled)
{
    // The constructor does all the binding and loading, so its exceptions reach the caller from
    // here and no half-built check is returned.
    return std::make_unique<AntispamEngine>(locator, working_directory, databases_directory,
                                            lemnis_enabled);
}

}  // namespace zafsdk
