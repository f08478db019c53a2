/*
 * Canned answers for calls made through proxies and stubs. Where a parameter travels both ways,
 * the answer is usually computed from the incoming value, so a result shows that both directions
 * worked. Lists are appended to, not replaced. What a call leaves behind sits in public fields
 * that the test reads afterwards.
 */
#include "disk_objects.h"

#include <stdexcept>

namespace remote_test {

// The caller must initialise the value: 6 comes back as 7.
orx::result_t TestPartition::GetPartitionType(std::uint32_t* type)
{
    *type += 1;
    return orx::sOk;
}

orx::result_t TestPartition::GetLogicalDrive(orx::ILogicalDrive** out)
{
    *out = nullptr;
    return orx::eNotFound;
}

orx::result_t TestPartition::GetLocations(orx::vector_t<orx::DiskPartitionLocation>* locations)
{
    // The empty check guards back(); a list ending in {5, 9} gains {6, 10}.
    const orx::DiskPartitionLocation next =
        locations->empty() ? orx::DiskPartitionLocation{1, 2}
                           : orx::DiskPartitionLocation{locations->back().FirstSector + 1,
                                                        locations->back().LastSector + 1};
    locations->push_back(next);
    return orx::sOk;
}

orx::result_t TestPartition::GetSubPartitions(orx::IPartitionEnumerator** out)
{
    *out = nullptr;
    // Success with a null enumerator, unlike GetLogicalDrive, which pairs null with eNotFound.
    return orx::sOk;
}

orx::result_t TestLogicalDrive::GetMountPoints(orx::vector_t<orx::string_t>* paths)
{
    // Copied before the append, so only incoming paths are kept; they accumulate across calls.
    for (const orx::string_t& path : *paths)
        seen_paths.emplace_back(path.c_str(), path.size());
    paths->push_back(orx::string_t(u"/mnt"));
    return orx::sOk;
}

orx::result_t TestLogicalDrive::GetDriveInfo(orx::vector_t<orx::LogicalDriveInfo>* info)
{
    info->push_back(orx::LogicalDriveInfo{3, 0xCAFE, 7, 1000, 4096, true, false});
    return orx::sOk;
}

orx::result_t TestLogicalDrive::GetPhysicalDisk(orx::IPhysicalDisk** out)
{
    *out = nullptr;
    return orx::eNotFound;
}

orx::result_t TestPhysicalDisk::GetDiskNumber(std::uint32_t* number)
{
    // Read first, because the next line overwrites the same variable.
    number_seen = *number;
    *number = number_out;
    return number_answer;
}

orx::result_t TestPhysicalDisk::GetDevicePath(orx::string_t* path)
{
    ++device_path_calls;
    // 8 is the literal's length in UTF-16 units; change both together.
    path->append(u"/dev/sda", 8);
    return orx::sOk;
}

orx::result_t TestPhysicalDisk::GetGeometry(orx::vector_t<orx::PhysicalDiskGeometry>* geometry)
{
    // The first value is 2^32, which would become 0 if cut to 32 bits.
    geometry->push_back(orx::PhysicalDiskGeometry{0x100000000ull, 255, 63, 512});
    return orx::sOk;
}

orx::result_t TestPhysicalDisk::IsRemovable(bool* removable)
{
    *removable = !*removable;
    return orx::sOk;
}

orx::result_t TestPhysicalDisk::GetPartitions(orx::IPartitionEnumerator** out)
{
    *out = partitions;
    // The caller gets a reference of its own to release.
    if (partitions)
        partitions->AddRef();
    return orx::sOk;
}

orx::result_t TestAsyncOperation::Wait()
{
    ++waits;
    return orx::sOk;
}

orx::result_t TestAsyncOperation::WaitFor(std::uint32_t milliseconds)
{
    // Stored before the throw, so it can be checked on either path.
    timeout_seen = milliseconds;
    if (throws)
        throw std::runtime_error("not a framework exception");
    return orx::eOperationTimeout;
}

}  // namespace remote_test
