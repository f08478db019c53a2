// The stand-in of "updater_facade". It serves the classes the SDK takes from the real module
// and does the real module's work on local folders only:
// - an update copies the files of the first source that can be reached (the caller's folder or
//   file:// URL; the maker's servers only as the folder that the control service or, without
//   one, the environment variable kServersFolderVariable names, and without either the update
//   servers' folder installed with this module) into the databases' core folder, after copying
//   the old core folder into the backup folder when one is set; it answers 1 when files changed
//   and 0 when the core folder was up to date;
// - files are copied to temporary names and renamed into place, whole folders built beside and
//   swapped in (or, for the tests that need it, overwritten in place: see "file work");
// - a self-update copies the source's "selfupdate" folder into the folder that the updater
//   environment names "%SelfUpdateFolder%";
// - a rollback makes the core folder a copy of the backup folder;
// - the bases-date query reports the date kept in the core folder's "release.date".
// Each task counts its runs in the persistent storage under "updater_facade" (without
// committing: the SDK does that). A control service, when the locator has one, sees every
// record and call and may script the tasks' answers.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "orx/class_table.h"
#include "orx/generic_object_factory.h"
#include "orx/ipersistent_storage.h"
#include "orx/iupdater_environment.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/text_conversion.h"
#include "orx/variant.h"
#include "updater_facade/control_link.h"
#include "updater_facade/update_module_interfaces.h"
#include "updater_facade/update_servers.h"

namespace {

namespace fs = std::filesystem;
using orx::result_t;
using standins::IUpdaterFacadeControl;
using zafsdk::IBasesDateTaskFactory;
using zafsdk::IRollbackTaskFactory;
using zafsdk::ISelfUpdateTaskFactory;
using zafsdk::IUpdateTaskFactory;

standins::ControlLink control_link("updater_facade");

// Failures of the stand-in's own: a source that cannot be reached, a folder that is missing.
constexpr result_t kUnreachable = static_cast<result_t>(0xA0420007);
constexpr result_t kNoBackup = orx::eNotFound;

std::string HexId(orx::iid_t id)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(id));
    return text;
}

std::string Utf8(const orx::string_t& text)
{
    std::string out;
    orx::text::Utf16ToUtf8StdString(text.data(), text.data() + text.size(), out);
    return out;
}

void Record(IUpdaterFacadeControl* control, const std::string& event)
{
    if (control)
        control->Record(event.c_str());
}

template <orx::iid_t Id>
class PlainService : public zafsdk::IOpaqueService<Id>,
                     public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<zafsdk::IOpaqueService<Id>>;
    using CreationPolicy = orx::SimpleObjectFactory;

    explicit PlainService(orx::IServiceLocator*) {}

protected:
    ~PlainService() = default;
};

class TargetFilterProvider
    : public zafsdk::ITargetFilterProvider,
      public orx::ObjectRootEx<orx::CompositeServiceStrategyHelper<
          orx::ServiceStrategyAdapter<orx::ServiceLocatorProvider>>> {
public:
    using Interfaces = orx::InterfaceList<zafsdk::ITargetFilterProvider>;
    using CreationPolicy = orx::SimpleObjectFactory;

    explicit TargetFilterProvider(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}

    result_t GetTargetFilter(orx::string_t* filter) override
    {
        if (!filter)
            return orx::eInvalidArg;
        return orx::CallGuarded([&] {
            filter->clear();
            if (const auto control = control_link.Find(GetServiceLocator())) {
                control->Record("GetTargetFilter");
                control->GetTargetFilter(filter);
            }
            return orx::sOk;
        });
    }

protected:
    ~TargetFilterProvider() = default;
};

// What a task knows of the settings its facade was given.
struct Places {
    std::vector<std::pair<std::uint32_t, std::string>> sources;  // enabled ones, in order
    fs::path core;
    fs::path backup;  // empty: no backup copy
};

// ---- file work ----
//
// Copies are made as a careful module makes them: each file is written under a temporary name
// beside its place, synced and renamed into place, and a whole folder (the backup copy, the
// core folder of a rollback) is built beside the old one and put in its place by two renames.
// The environment variable kCopyModeVariable set to kCopyInPlace makes them overwrite files in
// place and empty a folder before filling it again, as a careless module would. Every block
// written, rename and removal is a step of the process; with kKillAtStepVariable set to n, the
// process kills itself (SIGKILL) before its n-th step, and with kStepCountFileVariable naming a
// file, every task writes the number of steps so far there when it ends.

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr const char* kPartSuffix = ".part";
constexpr const char* kOldSuffix = ".old";

bool CopiesInPlace()
{
    static const bool in_place = [] {
        const char* mode = std::getenv(standins::kCopyModeVariable);
        return mode && std::string(mode) == standins::kCopyInPlace;
    }();
    return in_place;
}

std::atomic<long> steps_taken{0};

void Step()
{
    static const long kill_at = [] {
        const char* at = std::getenv(standins::kKillAtStepVariable);
        return at ? std::atol(at) : 0L;
    }();
    if (++steps_taken == kill_at)
        ::kill(::getpid(), SIGKILL);
}

void RecordStepCount()
{
    if (const char* file = std::getenv(standins::kStepCountFileVariable))
        std::ofstream(file, std::ios::trunc) << steps_taken.load() << "\n";
}

[[noreturn]] void ThrowFileError(const fs::path& path)
{
    throw fs::filesystem_error("stand-in update facade", path,
                               std::error_code(errno, std::generic_category()));
}

// Regular files below `root`, as paths relative to it.
std::vector<fs::path> FilesBelow(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root));
    return files;
}

bool SameContent(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    if (!fs::is_regular_file(b, error) || fs::file_size(a) != fs::file_size(b, error))
        return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    std::ostringstream x, y;
    x << first.rdbuf();
    y << second.rdbuf();
    return x.str() == y.str();
}

void Rename(const fs::path& from, const fs::path& to)
{
    Step();
    fs::rename(from, to);
}

void RemoveTree(const fs::path& path)
{
    Step();
    fs::remove_all(path);
}

// Writes the bytes of `from` into `to` block by block (`to` created or emptied), synced when
// `sync`.
void WriteFileFrom(const fs::path& from, const fs::path& to, bool sync)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        ThrowFileError(from);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        ThrowFileError(to);
    }
    std::vector<char> block(kCopyBlock);
    bool written = true;
    for (;;) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got <= 0) {
            written = got == 0;
            break;
        }
        Step();
        if (::write(out, block.data(), static_cast<std::size_t>(got)) != got) {
            written = false;
            break;
        }
    }
    written = written && (!sync || ::fsync(out) == 0);
    ::close(in);
    if (::close(out) != 0 || !written)
        ThrowFileError(to);
}

fs::path Beside(const fs::path& path, const char* suffix)
{
    return path.parent_path() / ("." + path.filename().string() + suffix);
}

// `to` becomes a copy of the file `from`.
void CopyFile(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    if (CopiesInPlace()) {
        WriteFileFrom(from, to, false);
        return;
    }
    const fs::path part = Beside(to, kPartSuffix);
    WriteFileFrom(from, part, true);
    Rename(part, to);
}

// Temporary files that a copy cut short left in `folder`.
void RemoveLeftovers(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return;
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > std::strlen(kPartSuffix) && name[0] == '.' &&
            name.compare(name.size() - std::strlen(kPartSuffix), std::string::npos, kPartSuffix) == 0)
            left.push_back(entry.path());
    }
    for (const fs::path& path : left)
        fs::remove_all(path);
}

// `to` becomes a copy of `from` (an absent `from`: an empty folder).
void ReplaceTree(const fs::path& from, const fs::path& to)
{
    const auto fill = [&](const fs::path& folder) {
        fs::create_directories(folder);
        if (!fs::exists(from))
            return;
        for (const fs::path& file : FilesBelow(from)) {
            fs::create_directories((folder / file).parent_path());
            WriteFileFrom(from / file, folder / file, !CopiesInPlace());
        }
    };
    if (CopiesInPlace()) {
        RemoveTree(to);
        fill(to);
        return;
    }
    const fs::path part = Beside(to, kPartSuffix);
    const fs::path old = Beside(to, kOldSuffix);
    fs::remove_all(part);
    fs::remove_all(old);
    fill(part);
    if (fs::exists(to))
        Rename(to, old);
    Rename(part, to);
    RemoveTree(old);
}

// The files of `from` that `to` lacks or holds with other content.
std::vector<fs::path> ChangedFiles(const fs::path& from, const fs::path& to)
{
    std::vector<fs::path> changed;
    for (const fs::path& file : FilesBelow(from))
        if (file.begin()->string() != standins::kSelfUpdateFolder &&
            !SameContent(from / file, to / file))
            changed.push_back(file);
    return changed;
}

void CopyFiles(const std::vector<fs::path>& files, const fs::path& from, const fs::path& to)
{
    RemoveLeftovers(to);
    for (const fs::path& file : files)
        CopyFile(from / file, to / file);
}

// Installed, the maker's servers are a folder of the tree this module is installed in, found
// from the module's own folder (ZAF_STANDIN_INSTALLED_SERVERS is the path between them). In the
// build tree nothing lies there.
fs::path InstalledServersFolder()
{
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&InstalledServersFolder), &self) == 0 || !self.dli_fname)
        return {};
    return fs::path(self.dli_fname).parent_path() / ZAF_STANDIN_INSTALLED_SERVERS;
}

// The local folder of a source, or empty when it cannot be reached without the network.
fs::path SourceFolder(std::uint32_t kind, const std::string& location, IUpdaterFacadeControl* control)
{
    if (kind == zafsdk::kMakerServersSource) {
        std::string folder;
        if (control) {
            control->GetServersFolder(&folder);
        } else if (const char* named = std::getenv(standins::kServersFolderVariable)) {
            folder = named;
        } else {
            return InstalledServersFolder();
        }
        return folder;
    }
    static const std::string kFileScheme = "file://";
    if (location.compare(0, kFileScheme.size(), kFileScheme) == 0)
        return location.substr(kFileScheme.size());
    if (location.find("://") != std::string::npos)
        return {};
    return location;
}

// ---- the modules' persistent state ----

void CountRun(orx::IServiceLocator* locator, const char* task)
{
    void* found = nullptr;
    if (orx::Failed(locator->GetInterface(orx::IPersistentStorage::interface_id, 0, &found)) ||
        !found)
        return;
    orx::objptr_t<orx::IPersistentStorage> storage;
    *storage.Ref() = static_cast<orx::IPersistentStorage*>(found);
    orx::objptr_t<orx::IStorage> node;
    if (orx::Failed(storage->OpenChild("updater_facade", node.Ref())) &&
        orx::Failed(storage->CreateChild("updater_facade", node.Ref())))
        return;
    orx::Variant runs;
    runs.ResetTo(orx::vtUInt32);
    std::uint32_t count = 0;
    if (orx::Succeeded(node->GetValue(task, &runs, nullptr)))
        count = *runs.Get<orx::vtUInt32>();
    runs.Set<orx::vtUInt32>(count + 1);
    node->SetValue(task, &runs, nullptr);
}

// ---- the task ----

class Task : public zafsdk::IUpdateTask, public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::InterfaceAlias<0, zafsdk::IUpdateTask>>;
    using CreationPolicy = orx::SimpleObjectFactory;

    Task(orx::IServiceLocator* locator, orx::iid_t factory, Places places)
        : locator_(locator), factory_(factory), places_(std::move(places))
    {
    }

    result_t Update(zafsdk::IUpdateCallback* callback) override
    {
        return orx::CallGuarded([&] {
            const auto control = control_link.Find(locator_.get());
            Record(control.get(), "Update " + HexId(factory_));
            standins::TaskScript script;
            if (control && control->ScriptedTask(factory_, &script)) {
                Report(callback, script);
                return script.result;
            }
            return Work(callback, control.get());
        });
    }

protected:
    ~Task() = default;

private:
    result_t Work(zafsdk::IUpdateCallback* callback, IUpdaterFacadeControl* control)
    {
        standins::TaskScript report;  // status 0, no date
        result_t result = orx::sOk;
        switch (factory_) {
        case IUpdateTaskFactory::interface_id:
            result = RunUpdate(control);
            CountRun(locator_.get(), "updates");
            break;
        case ISelfUpdateTaskFactory::interface_id:
            result = RunSelfUpdate(control);
            CountRun(locator_.get(), "self-updates");
            break;
        case IRollbackTaskFactory::interface_id:
            result = RunRollback();
            break;
        case IBasesDateTaskFactory::interface_id:
            report.report_date = ReadReleaseDate(&report.date);
            break;
        default:
            result = orx::eNotImplemented;
        }
        RecordStepCount();
        report.status = orx::Failed(result) ? -5 : (result == orx::sOk ? 1 : 0);
        if (!places_.core.empty() && factory_ == IUpdateTaskFactory::interface_id &&
            orx::Succeeded(result))
            report.report_date = ReadReleaseDate(&report.date);
        Report(callback, report);
        return result;
    }

    result_t RunUpdate(IUpdaterFacadeControl* control)
    {
        for (const auto& [kind, location] : places_.sources) {
            const fs::path from = SourceFolder(kind, location, control);
            if (from.empty() || !fs::is_directory(from))
                continue;
            const std::vector<fs::path> changed = ChangedFiles(from, places_.core);
            Record(control, "update from " + from.string() + ": " +
                                std::to_string(changed.size()) + " file(s)");
            if (changed.empty())
                return orx::sOk;
            if (!places_.backup.empty())
                ReplaceTree(places_.core, places_.backup);
            CopyFiles(changed, from, places_.core);
            return orx::sFalse;
        }
        return kUnreachable;
    }

    result_t RunSelfUpdate(IUpdaterFacadeControl* control)
    {
        void* found = nullptr;
        if (orx::Failed(locator_->GetInterface(orx::IUpdaterEnvironment::interface_id, 0, &found)) ||
            !found)
            return orx::eNoInterface;
        orx::objptr_t<orx::IUpdaterEnvironment> environment;
        *environment.Ref() = static_cast<orx::IUpdaterEnvironment*>(found);
        orx::string_t folder;
        const result_t expanded = environment->ExpandString(u"%SelfUpdateFolder%", folder);
        if (orx::Failed(expanded))
            return expanded;
        for (const auto& [kind, location] : places_.sources) {
            const fs::path from = SourceFolder(kind, location, control);
            if (from.empty() || !fs::is_directory(from))
                continue;
            const fs::path own = from / standins::kSelfUpdateFolder;
            if (!fs::is_directory(own))
                return orx::sOk;
            const fs::path to = Utf8(folder);
            std::vector<fs::path> changed;
            for (const fs::path& file : FilesBelow(own))
                if (!SameContent(own / file, to / file))
                    changed.push_back(file);
            Record(control, "self-update into " + to.string() + ": " +
                                std::to_string(changed.size()) + " file(s)");
            CopyFiles(changed, own, to);
            return changed.empty() ? orx::sOk : orx::sFalse;
        }
        return kUnreachable;
    }

    result_t RunRollback()
    {
        if (places_.backup.empty() || !fs::is_directory(places_.backup))
            return kNoBackup;
        ReplaceTree(places_.backup, places_.core);
        return orx::sFalse;
    }

    bool ReadReleaseDate(std::int64_t* date) const
    {
        std::ifstream file(places_.core / standins::kReleaseDateFile);
        long long seconds = 0;
        if (!(file >> seconds))
            return false;
        *date = static_cast<std::int64_t>(seconds) * 10000000 + 116444736000000000;
        return true;
    }

    static void Report(zafsdk::IUpdateCallback* callback, const standins::TaskScript& script)
    {
        if (!callback)
            return;
        if (script.report_status && script.status_visitor_only) {
            orx::objptr_t<zafsdk::IUpdateStatusVisitor> visitor;
            if (orx::Succeeded(callback->QueryInterface(zafsdk::IUpdateStatusVisitor::interface_id,
                                                        reinterpret_cast<void**>(visitor.Ref()))))
                visitor->VisitStatus(&script.status);
            return;
        }
        orx::objptr_t<zafsdk::IUpdateVisitor> visitor;
        if (orx::Failed(callback->QueryInterface(zafsdk::IUpdateVisitor::interface_id,
                                                 reinterpret_cast<void**>(visitor.Ref()))))
            return;
        if (script.report_date)
            visitor->VisitReleaseDate(&script.date);
        if (script.report_status)
            visitor->VisitStatus(&script.status);
    }

    orx::objptr_t<orx::IServiceLocator> locator_;
    const orx::iid_t factory_;
    const Places places_;
};

// ---- the update facade ----

// One task factory interface of the facade: the tasks it makes are of its kind, whichever
// interface the facade was made with.
template <class Factory>
class TaskFactoryOf : public Factory {
public:
    result_t CreateTask(const zafsdk::TaskSettings* settings, zafsdk::IUpdateTask** task) final
    {
        return MakeTask(Factory::interface_id, settings, task);
    }

protected:
    ~TaskFactoryOf() = default;
    virtual result_t MakeTask(orx::iid_t kind, const zafsdk::TaskSettings* settings,
                              zafsdk::IUpdateTask** task) = 0;
};

// Answers the configuration and the four task factories.
class Facade : public zafsdk::IUpdaterConfiguration,
               public TaskFactoryOf<IUpdateTaskFactory>,
               public TaskFactoryOf<ISelfUpdateTaskFactory>,
               public TaskFactoryOf<IRollbackTaskFactory>,
               public TaskFactoryOf<IBasesDateTaskFactory>,
               public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<zafsdk::IUpdaterConfiguration, IUpdateTaskFactory,
                                          ISelfUpdateTaskFactory, IRollbackTaskFactory,
                                          IBasesDateTaskFactory>;
    using CreationPolicy = orx::SimpleObjectFactory;

    explicit Facade(orx::IServiceLocator* locator) : locator_(locator) {}

    result_t SetSettings(const zafsdk::UpdaterSettings* settings) override
    {
        if (!settings)
            return orx::eInvalidArg;
        return orx::CallGuarded([&] {
            const auto control = control_link.Find(locator_.get());
            if (control) {
                control->Record("SetSettings");
                control->RecordSettings(*settings);
                const result_t refused = control->SetSettingsResult();
                if (orx::Failed(refused))
                    return refused;
            }
            Places places;
            for (const zafsdk::UpdateSource& source : settings->sources)
                if (source.enabled)
                    places.sources.emplace_back(source.kind, Utf8(source.location));
            places.core = Utf8(settings->base_folder);
            places.backup = Utf8(settings->backup_folder);
            places_ = std::move(places);
            configured_ = true;
            return orx::sOk;
        });
    }

protected:
    ~Facade() = default;

private:
    result_t MakeTask(orx::iid_t kind, const zafsdk::TaskSettings* settings,
                      zafsdk::IUpdateTask** task) override
    {
        if (!settings || !task)
            return orx::eInvalidArg;
        return orx::CallGuarded([&] {
            const auto control = control_link.Find(locator_.get());
            if (control) {
                control->Record(("CreateTask " + HexId(kind)).c_str());
                control->RecordTask(kind, *settings);
            }
            if (!configured_)
                return orx::eNotInitialized;
            *task = orx::SimpleObjectFactory::New<Task>(locator_.get(), kind, places_);
            return orx::sOk;
        });
    }

    orx::objptr_t<orx::IServiceLocator> locator_;
    Places places_;
    bool configured_ = false;
};

constexpr orx::ClassRow kClasses[] = {
    orx::ClassRowOf<PlainService<zafsdk::kUpdaterServiceAIid>>(zafsdk::kUpdaterServiceAClassId),
    orx::ClassRowOf<PlainService<zafsdk::kUpdaterServiceBIid>>(zafsdk::kUpdaterServiceBClassId),
    orx::ClassRowOf<TargetFilterProvider>(zafsdk::kTargetFilterProviderClassId),
    orx::ClassRowOf<PlainService<zafsdk::kUpdaterServiceAIid>>(zafsdk::kUpdaterFactoryClassId),
    orx::ClassRowOf<Facade>(zafsdk::kUpdateFacadeClassId),
    orx::ClassRowOf<Facade>(IBasesDateTaskFactory::interface_id),
};

orx::result_t FacadeGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                     orx::IObjectFactory** out) noexcept
{
    return orx::AskClassTable(kClasses, locator, class_id, out);
}

}  // namespace

ORX_DEFINE_MODULE_ENTRY(FacadeGetObjectFactory)
