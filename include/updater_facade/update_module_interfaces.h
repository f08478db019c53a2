// What the SDK and the update modules ("updater_facade", "updater_meta") call of each other:
// the classes the SDK takes from the modules, the interfaces of the update facade and its
// tasks, the callbacks a task reports through, and the update event hub. Every operation
// returns a framework result code.
// The records they hand each other: where the databases live and where updates come from
// (UpdaterSettings), what one task is about (TaskSettings), and the cloud client's files sent to
// the update event hub's listeners (UpdatedFileEntry). Their layouts are shared with the
// modules field by field; texts are framework UTF-16 strings, lists framework vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/iopaque_service.h"
#include "orx/vector.h"

namespace zafsdk {

enum UpdateSourceKind : std::uint32_t {
    kMakerServersSource = 2,
    kCallerSource = 3,  // a folder path or a URL
};

struct UpdateSource {
    std::uint32_t kind = kMakerServersSource;
    orx::string_t location;
    orx::string_t second_text;
    bool enabled = false;
};

struct UpdaterSettings {
    // One source, at its defaults.
    UpdaterSettings() { sources.emplace_back(); }

    orx::vector_t<UpdateSource> sources;
    std::uint32_t value_at_16 = 0;
    orx::string_t base_folder{u"%BaseFolder%"};
    orx::string_t data_folder{u"%DataFolder%"};
    orx::string_t temp_folder{u"%DataFolder%/temp/"};
    orx::string_t backup_folder;
    orx::string_t spare_text_1;
    orx::string_t index_file{u"index/u0607g.xml"};
    orx::string_t config_file{u"bases/upd/updcfg.xml"};
    orx::string_t spare_text_2;
    std::uint32_t spare_value = 0;
    orx::string_t spare_text_3;
};

struct TaskSettings {
    orx::string_t filter;
    std::uint8_t first_flag = 0;
    std::uint8_t flags[4] = {1, 1, 1, 1};
    orx::vector_t<orx::string_t> texts;
    std::uint8_t last_flag = 0;
};

struct UpdatedFileEntry {
    orx::string_t name;
    orx::string_t second_text;
    std::uint32_t kind = 0;
    orx::string_t third_text;
    std::uint32_t values[3] = {0, 0, 0};
    orx::string_t fourth_text;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(orx::string_t) == 32 && sizeof(orx::vector_t<UpdateSource>) == 16);
static_assert(sizeof(UpdateSource) == 72 && offsetof(UpdateSource, location) == 4 &&
              offsetof(UpdateSource, second_text) == 36 && offsetof(UpdateSource, enabled) == 68);
static_assert(sizeof(UpdaterSettings) == 312 && offsetof(UpdaterSettings, value_at_16) == 16 &&
              offsetof(UpdaterSettings, base_folder) == 20 &&
              offsetof(UpdaterSettings, data_folder) == 52 &&
              offsetof(UpdaterSettings, temp_folder) == 84 &&
              offsetof(UpdaterSettings, backup_folder) == 116 &&
              offsetof(UpdaterSettings, spare_text_1) == 148 &&
              offsetof(UpdaterSettings, index_file) == 180 &&
              offsetof(UpdaterSettings, config_file) == 212 &&
              offsetof(UpdaterSettings, spare_text_2) == 244 &&
              offsetof(UpdaterSettings, spare_value) == 276 &&
              offsetof(UpdaterSettings, spare_text_3) == 280);
static_assert(offsetof(TaskSettings, first_flag) == 32 && offsetof(TaskSettings, flags) == 33 &&
              offsetof(TaskSettings, texts) == 40 && offsetof(TaskSettings, last_flag) == 56);
static_assert(sizeof(UpdatedFileEntry) == 144 && offsetof(UpdatedFileEntry, second_text) == 32 &&
              offsetof(UpdatedFileEntry, kind) == 64 &&
              offsetof(UpdatedFileEntry, third_text) == 68 &&
              offsetof(UpdatedFileEntry, values) == 100 &&
              offsetof(UpdatedFileEntry, fourth_text) == 112);
#endif

// Interfaces of the modules that the SDK only publishes and never calls.
using orx::IOpaqueService;

// Classes of "updater_facade".
constexpr orx::clsid_t kUpdaterServiceAClassId = 0x3660914D;  // answers 0x68AB8367
constexpr orx::clsid_t kUpdaterServiceBClassId = 0x5C0A7F53;  // answers 0xBC1B15F8
constexpr orx::clsid_t kTargetFilterProviderClassId = 0xDCB2D247;
constexpr orx::clsid_t kUpdaterFactoryClassId = 0x40F21BAC;  // registered as a class factory
constexpr orx::clsid_t kUpdateFacadeClassId = 0x5F91964E;    // one per operation
// The class of "updater_meta".
constexpr orx::clsid_t kUpdaterMetaInfoClassId = 0xF28A03B7;

constexpr orx::iid_t kUpdaterServiceAIid = 0x68AB8367;
constexpr orx::iid_t kUpdaterServiceBIid = 0xBC1B15F8;

// The services the SDK publishes for the modules.
constexpr orx::clsid_t kTextStorageFactoryClassId = 0x0D08A85C;
constexpr orx::clsid_t kStorageSerializerFactoryClassId = 0x66053A85;
constexpr orx::iid_t kStorageSerializer2Iid = 0x7CC64BFF;
constexpr orx::clsid_t kPersistentStorageClassId = 0x101EC398;
constexpr orx::clsid_t kFixedAnswerServiceClassId = 0xBA5A538B;
constexpr orx::clsid_t kUpdateEventHubClassId = 0x3D240801;

class ITargetFilterProvider : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xBE40287A;
    virtual orx::result_t GetTargetFilter(orx::string_t* filter) = 0;

protected:
    ~ITargetFilterProvider() = default;
};

class IUpdaterConfiguration : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x636B5B94;
    virtual orx::result_t SetSettings(const UpdaterSettings* settings) = 0;

protected:
    ~IUpdaterConfiguration() = default;
};

// The callback a task is handed; it answers the two visitors below.
class IUpdateCallback : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x06DDFF04;

protected:
    ~IUpdateCallback() = default;
};

// Task statuses: 0, 1 and 2 success; -3, -4 and -5 failure; -6 bases corrupted.
class IUpdateVisitor : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x1B705F80;
    // 100-ns units since 1601-01-01.
    virtual orx::result_t VisitReleaseDate(const std::int64_t* date) = 0;
    virtual orx::result_t VisitStatus(const std::int32_t* status) = 0;

protected:
    ~IUpdateVisitor() = default;
};

class IUpdateStatusVisitor : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x997745FA;
    virtual orx::result_t VisitStatus(const std::int32_t* status) = 0;

protected:
    ~IUpdateStatusVisitor() = default;
};

// The task's result: negative a failure, kBasesCorruptedTaskResult, 0 nothing changed, any
// other value the databases changed.
constexpr orx::result_t kBasesCorruptedTaskResult = 0x20420001;

// Handed out by a task factory only; it has no interface id of its own.
class IUpdateTask : public orx::IObject {
public:
    virtual orx::result_t Update(IUpdateCallback* callback) = 0;

protected:
    ~IUpdateTask() = default;
};

// The four task factories of the update facade share one shape.
template <orx::iid_t Id>
class ITaskFactory : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = Id;
    virtual orx::result_t CreateTask(const TaskSettings* settings, IUpdateTask** task) = 0;

protected:
    ~ITaskFactory() = default;
};

using IUpdateTaskFactory = ITaskFactory<0x18BCCD13>;
using ISelfUpdateTaskFactory = ITaskFactory<0x0AAFA3BF>;
using IRollbackTaskFactory = ITaskFactory<0xAF0D0DAA>;  // its operation is the rollback's
using IBasesDateTaskFactory = ITaskFactory<0xEA658366>;

// Listeners of the update event hub. The hub passes every argument on unchanged; the SDK
// itself sends the cloud client's files and the name of an updated component.
class IUpdateEventListener : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xBA5FAFC2;
    virtual orx::result_t OnEvent(const void* argument) = 0;
    virtual orx::result_t OnFilesUpdated(const orx::vector_t<UpdatedFileEntry>* files) = 0;
    virtual orx::result_t OnComponentUpdated(const orx::string_t* component) = 0;

protected:
    ~IUpdateEventListener() = default;
};

class IUpdateEventSource : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xF0B820EC;
    // The same listener may be subscribed more than once.
    virtual orx::result_t Subscribe(IUpdateEventListener* listener) = 0;
    // eNotFound for a listener that is not subscribed.
    virtual orx::result_t Unsubscribe(IUpdateEventListener* listener) = 0;

protected:
    ~IUpdateEventSource() = default;
};

// A service whose three operations always answer 0, eNotMatched and eNotSupported.
class IFixedAnswerService : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x40AA486A;
    virtual orx::result_t AnswerOk() = 0;
    virtual orx::result_t AnswerNotMatched() = 0;
    virtual orx::result_t AnswerNotSupported() = 0;

protected:
    ~IFixedAnswerService() = default;
};

}  // namespace zafsdk
