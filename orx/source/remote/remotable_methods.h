// The remotable interfaces' methods in the order that gives their method ids (0 is the first
// method after the three IObject operations). Proxies and stubs are generated from these tables.
#pragma once

#include <tuple>

#include "orx/iasync_operation.h"
#include "orx/idisk_interfaces.h"
#include "orx/ischedule_receiver.h"
#include "orx/ischeduler.h"

namespace orx::remoting {

// Declared without a body, so a proxy or stub generated for an interface with no specialization
// fails to compile instead of getting an empty table.
template <class Interface>
struct RemotableMethods;

template <>
struct RemotableMethods<IScheduler> {
    // The position in the tuple is the method id: AttachReceiver is 0 and PumpScheduleEvents is
    // 10. Inserting or moving an entry renumbers those after it, and a peer built with the old
    // order would then run a different method.
    static constexpr auto kMethods = std::make_tuple(
        &IScheduler::AttachReceiver, &IScheduler::DetachReceiver, &IScheduler::GetReceivers,
        &IScheduler::GetReceiver, &IScheduler::SetSchedule, &IScheduler::RemoveSchedule,
        &IScheduler::GetSchedule, &IScheduler::GetSchedules, &IScheduler::StartScheduling,
        &IScheduler::StopScheduling, &IScheduler::PumpScheduleEvents);
};

template <>
struct RemotableMethods<IAsyncOperation> {
    static constexpr auto kMethods = std::make_tuple(
        &IAsyncOperation::Wait, &IAsyncOperation::WaitFor, &IAsyncOperation::Cancel);
};

template <>
struct RemotableMethods<IPartition> {
    static constexpr auto kMethods =
        std::make_tuple(&IPartition::GetPartitionType, &IPartition::GetLogicalDrive,
                        &IPartition::GetLocations, &IPartition::GetSubPartitions);
};

// One partial specialization serves all the disk enumerators, whatever their element and interface
// id, so another instantiation needs no table of its own.
template <class Element, iid_t Id>
struct RemotableMethods<IDiskEnumerator<Element, Id>> {
    using Enumerator = IDiskEnumerator<Element, Id>;
    static constexpr auto kMethods =
        std::make_tuple(&Enumerator::Reset, &Enumerator::Next, &Enumerator::Current);
};

template <>
struct RemotableMethods<IDiskInformation> {
    // Ids have a meaning only together with the interface: GetLogicalDrive is 2 here, while the
    // method of the same name in IPartition is 1.
    static constexpr auto kMethods = std::make_tuple(
        &IDiskInformation::GetLogicalDrives, &IDiskInformation::GetPhysicalDisks,
        &IDiskInformation::GetLogicalDrive, &IDiskInformation::GetPhysicalDisk);
};

template <>
struct RemotableMethods<ILogicalDrive> {
    static constexpr auto kMethods =
        std::make_tuple(&ILogicalDrive::GetMountPoints, &ILogicalDrive::GetDriveInfo,
                        &ILogicalDrive::GetPhysicalDisk);
};

template <>
struct RemotableMethods<IPhysicalDisk> {
    static constexpr auto kMethods = std::make_tuple(
        &IPhysicalDisk::GetDiskNumber, &IPhysicalDisk::GetDevicePath, &IPhysicalDisk::GetGeometry,
        &IPhysicalDisk::IsRemovable, &IPhysicalDisk::GetPartitions);
};

}  // namespace orx::remoting
