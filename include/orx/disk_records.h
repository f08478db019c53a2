// Disk description records that the framework describes for the remote-call layer.
#pragma once

#include <cstdint>

namespace orx {

struct DiskPartitionLocation {
    std::uint64_t FirstSector;
    std::uint64_t LastSector;
};

struct LogicalDriveInfo {
    std::uint32_t DeviceType;
    std::uint32_t SerialNumber;
    std::uint32_t FileSystemType;
    std::uint32_t Clusters;
    std::uint32_t BytesPerCluster;
    bool Bootable;
    bool Removable;
};

struct PhysicalDiskGeometry {
    std::uint64_t Cylinders;
    std::uint32_t TracksPerCylinder;
    std::uint32_t SectorsPerTrack;
    std::uint32_t BytesPerSector;
};

}  // namespace orx
