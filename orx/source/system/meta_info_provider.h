// MetaInfoProvider: a creatable object holding one table of descriptors, filled at creation with
// a fixed group of this module's descriptors; and the groups of its three classes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/imeta_info_provider.h"
#include "orx/imeta_info_registry.h"
#include "orx/interface_list.h"
#include "orx/meta_info_catalogue.h"
#include "orx/meta_info_table.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/writer_preferring_lock.h"

namespace orx {

// The table, its lock and the services, with the provider operations. The registry interface
// is a view of the same table: its get and register operations are the provider's own.
class MetaInfoProviderBase : public IMetaInfoProvider,
                             public IMetaInfoRegistry,
                             public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    result_t GetAllMetaInfo(vector_t<std::uint32_t>* ids) override;
    result_t GetMetaInfo(std::uint32_t id, const MetaInfo** out) override;
    result_t RegisterMetaInfo(const MetaInfo* descriptor) override;
    result_t UnregisterMetaInfo(std::uint32_t id) override;
    // eInvalidArg when `id` is not the descriptor's own.
    result_t AddMetaInfo(std::uint32_t id, const MetaInfo* descriptor) override;

protected:
    explicit MetaInfoProviderBase(IServiceLocator* locator)
        : ObjectRootEx<AllocatorTracerLocatorStrategy>(locator)
    {
    }
    ~MetaInfoProviderBase() = default;

    // Creates the lock, then inserts the descriptors held by `cells` in order, without the lock
    // (nobody else holds the object yet); the first failure stops and is the result.
    result_t InitializeWith(const MetaInfo* const* const* cells, std::size_t count);

    // The table's own operations; call with the lock held.
    const MetaInfo* FindOwn(std::uint32_t id) const noexcept { return table_.Find(id); }
    result_t InsertOwn(const MetaInfo* descriptor)
    {
        return table_.Insert(descriptor, GetTracer());
    }
    result_t EraseOwn(std::uint32_t id) { return table_.Erase(id); }
    void CopyOwnIds(vector_t<std::uint32_t>& ids) const { table_.CopyIds(ids); }
    pthread_rwlock_t* lock() noexcept { return lock_.get(); }
    result_t CreateLock() noexcept { return lock_.Create(); }

private:
    MetaInfoTable table_;
    WriterPreferringLock lock_;
};

// The descriptor cells of one provider class, in the order of insertion.
template <class... Types>
struct DescriptorGroup {
    static constexpr const MetaInfo* const* kCells[] = {&MetaInfoTraits<Types>::cell...};
};

template <clsid_t ClassId, class Group>
class MetaInfoProvider : public MetaInfoProviderBase {
public:
    static constexpr clsid_t class_id = ClassId;

    using Interfaces = InterfaceList<IMetaInfoProvider, IMetaInfoRegistry>;
    using CreationPolicy = InitializingObjectFactory<LocatorObjectFactory>;

protected:
    explicit MetaInfoProvider(IServiceLocator* locator) : MetaInfoProviderBase(locator) {}
    ~MetaInfoProvider() = default;

    result_t Initialize() { return InitializeWith(Group::kCells, std::size(Group::kCells)); }
};

namespace detail {

using ServicesDescriptorGroup =
    DescriptorGroup<ipv4_t, ipv6_t, ip_t, ipv4_endpoint_t, ipv6_endpoint_t, ip_endpoint_t,
                    ScheduleConditions, ScheduleBase, DailySchedule, ExactTimeSchedule,
                    MonthlySchedule, OnStartSchedule, SecondsSchedule, WeeklySchedule,
                    ScheduleDescriptor, ScheduleEntry, SchedulerSettings, ThreadManagerSettings,
                    ThreadPoolSettings, MemoryCacheSettings2>;
using ThreadSettingsDescriptorGroup =
    DescriptorGroup<ThreadPoolSettings, ThreadManagerSettings, ThreadPoolParams>;
using SchedulerDescriptorGroup =
    DescriptorGroup<ScheduleConditions, ScheduleBase, DailySchedule, ExactTimeSchedule,
                    MonthlySchedule, OnStartSchedule, SecondsSchedule, WeeklySchedule,
                    ScheduleDescriptor, ScheduleEntry, SchedulerSettings, PhysicalDiskGeometry,
                    DiskPartitionLocation, LogicalDriveInfo>;

}  // namespace detail

// The value types, the scheduler's records and the thread and memory-cache settings (20).
using ServicesMetaInfoProvider = MetaInfoProvider<0xCA52FE06, detail::ServicesDescriptorGroup>;
// ThreadPoolSettings, ThreadManagerSettings, ThreadPoolParams (3).
using ThreadSettingsMetaInfoProvider =
    MetaInfoProvider<0xE8A0F48B, detail::ThreadSettingsDescriptorGroup>;
// The scheduler's records and the disk records (14).
using SchedulerMetaInfoProvider = MetaInfoProvider<0x525425F5, detail::SchedulerDescriptorGroup>;

}  // namespace orx
