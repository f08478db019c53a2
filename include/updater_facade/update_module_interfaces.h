// What the SDK and the update modules ("updater_facade", "updater_meta") call of each other:
// the classes the SDK takes from the modules, the interfaces of the update facade and its
// tasks, the callbacks a task reports through, and the update event hub. Every operation
// returns a framework result code.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/iopaque_service.h"
#include "orx/vector.h"

namespace zafsdk {

struct UpdaterSettings;
struct TaskSettings;
struct UpdatedFileEntry;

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
