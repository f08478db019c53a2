// The descriptors of the thread, memory-cache and disk records.
#include "orx/field_table.h"
#include "orx/meta_info_catalogue.h"

namespace orx {

namespace {

using detail::Describe;

// kFieldTableEnd has to stay the last entry, so a new field goes above it. The type code is
// written out next to the member name, so a change of the member's type has to be followed here.
constexpr MetaInfoField kThreadManagerSettingsFields[] = {
    ORX_SIMPLE_FIELD(ThreadManagerSettings, maximumThreads, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadManagerSettings, idleTimeout, type_code::kInt32),
    kFieldTableEnd,
};

constexpr MetaInfoField kThreadPoolSettingsFields[] = {
    ORX_SIMPLE_FIELD(ThreadPoolSettings, minimumThreads, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolSettings, maximumThreads, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolSettings, taskQueueMaxLength, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolSettings, idleTimeout, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolSettings, asyncReservation, type_code::kBool),
    kFieldTableEnd,
};

constexpr MetaInfoField kThreadPoolParamsFields[] = {
    ORX_SIMPLE_FIELD(ThreadPoolParams, MinimumThreads, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolParams, MaximumThreads, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolParams, DefaultThreadPriority, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolParams, AllowTerminating, type_code::kBool),
    ORX_SIMPLE_FIELD(ThreadPoolParams, TerminateTimeout, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolParams, YieldTimeout, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolParams, TasksQueueMaxLen, type_code::kInt32),
    ORX_SIMPLE_FIELD(ThreadPoolParams, MaxIdleTimeout, type_code::kInt32),
    kFieldTableEnd,
};

// Both cache sizes are 64-bit: a signed 32-bit size would end at 2147483647, one byte short of 2
// GiB.
constexpr MetaInfoField kMemoryCacheSettings2Fields[] = {
    ORX_SIMPLE_FIELD(MemoryCacheSettings2, minimumCacheSize, type_code::kInt64),
    ORX_SIMPLE_FIELD(MemoryCacheSettings2, maximumCacheSize, type_code::kInt64),
    ORX_SIMPLE_FIELD(MemoryCacheSettings2, shrinkAgeLimit, type_code::kInt32),
    kFieldTableEnd,
};

// A signed 32-bit sector number would end at 2147483647, about 1 TiB into a disk with 512-byte
// sectors; the 64-bit type carries both ends past that.
constexpr MetaInfoField kDiskPartitionLocationFields[] = {
    ORX_SIMPLE_FIELD(DiskPartitionLocation, FirstSector, type_code::kInt64),
    ORX_SIMPLE_FIELD(DiskPartitionLocation, LastSector, type_code::kInt64),
    kFieldTableEnd,
};

// Clusters and BytesPerCluster are 32-bit, but their product need not fit: 1000000 clusters of
// 4096 bytes make 4096000000, beyond 2147483647, so widen one of them before multiplying.
constexpr MetaInfoField kLogicalDriveInfoFields[] = {
    ORX_SIMPLE_FIELD(LogicalDriveInfo, DeviceType, type_code::kInt32),
    ORX_SIMPLE_FIELD(LogicalDriveInfo, SerialNumber, type_code::kInt32),
    ORX_SIMPLE_FIELD(LogicalDriveInfo, FileSystemType, type_code::kInt32),
    ORX_SIMPLE_FIELD(LogicalDriveInfo, Clusters, type_code::kInt32),
    ORX_SIMPLE_FIELD(LogicalDriveInfo, BytesPerCluster, type_code::kInt32),
    ORX_SIMPLE_FIELD(LogicalDriveInfo, Bootable, type_code::kBool),
    ORX_SIMPLE_FIELD(LogicalDriveInfo, Removable, type_code::kBool),
    kFieldTableEnd,
};

// Cylinders alone is 64-bit, so a sector count multiplied up starting from it stays 64-bit
// throughout.
constexpr MetaInfoField kPhysicalDiskGeometryFields[] = {
    ORX_SIMPLE_FIELD(PhysicalDiskGeometry, Cylinders, type_code::kInt64),
    ORX_SIMPLE_FIELD(PhysicalDiskGeometry, TracksPerCylinder, type_code::kInt32),
    ORX_SIMPLE_FIELD(PhysicalDiskGeometry, SectorsPerTrack, type_code::kInt32),
    ORX_SIMPLE_FIELD(PhysicalDiskGeometry, BytesPerSector, type_code::kInt32),
    kFieldTableEnd,
};

// The descriptor is constexpr, so Describe is evaluated while compiling and the table has to be
// defined above it. Both have static storage, so a pointer to either stays valid for the whole
// run.
constexpr MetaInfo kThreadManagerSettings =
    Describe<ThreadManagerSettings>("ThreadManagerSettings", kThreadManagerSettingsFields);
constexpr MetaInfo kThreadPoolSettings =
    Describe<ThreadPoolSettings>("ThreadPoolSettings", kThreadPoolSettingsFields);
constexpr MetaInfo kThreadPoolParams =
    Describe<ThreadPoolParams>("ThreadPoolParams", kThreadPoolParamsFields);
constexpr MetaInfo kMemoryCacheSettings2 =
    Describe<MemoryCacheSettings2>("MemoryCacheSettings2", kMemoryCacheSettings2Fields);
constexpr MetaInfo kDiskPartitionLocation =
    Describe<DiskPartitionLocation>("DiskPartitionLocation", kDiskPartitionLocationFields);
constexpr MetaInfo kLogicalDriveInfo =
    Describe<LogicalDriveInfo>("LogicalDriveInfo", kLogicalDriveInfoFields);
constexpr MetaInfo kPhysicalDiskGeometry =
    Describe<PhysicalDiskGeometry>("PhysicalDiskGeometry", kPhysicalDiskGeometryFields);

}  // namespace

// Other source files cannot name a descriptor in the unnamed namespace; they reach it through this
// cell. The initialiser is a constant address, so the cell is set before any static constructor
// runs and may be read from one.
const MetaInfo* const MetaInfoTraits<ThreadManagerSettings>::cell = &kThreadManagerSettings;
const MetaInfo* const MetaInfoTraits<ThreadPoolSettings>::cell = &kThreadPoolSettings;
const MetaInfo* const MetaInfoTraits<ThreadPoolParams>::cell = &kThreadPoolParams;
const MetaInfo* const MetaInfoTraits<MemoryCacheSettings2>::cell = &kMemoryCacheSettings2;
const MetaInfo* const MetaInfoTraits<DiskPartitionLocation>::cell = &kDiskPartitionLocation;
const MetaInfo* const MetaInfoTraits<LogicalDriveInfo>::cell = &kLogicalDriveInfo;
// A record type whose cell has no definition still compiles where the cell is used, but fails to
// link.
const MetaInfo* const MetaInfoTraits<PhysicalDiskGeometry>::cell = &kPhysicalDiskGeometry;

}  // namespace orx
