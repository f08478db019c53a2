// The disk description interfaces that the remote-call layer carries. This system implements
// none of them; their method order and parameter kinds are fixed by what travels.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/disk_records.h"
#include "orx/iobject.h"
#include "orx/vector.h"

namespace orx {

class ILogicalDrive;
class IPartition;
class IPhysicalDisk;

// Walks a list of disk objects of one kind.
template <class Element, iid_t Id>
class IDiskEnumerator : public IObject {
public:
    static constexpr iid_t interface_id = Id;
    using ElementInterface = Element;

    virtual result_t Reset() = 0;
    // The next element; sFalse and null past the end.
    virtual result_t Next(Element** out) = 0;
    // The element the last Next gave.
    virtual result_t Current(Element** out) = 0;

protected:
    ~IDiskEnumerator() = default;
};

using IPartitionEnumerator = IDiskEnumerator<IPartition, 0x9215F5EC>;
using ILogicalDriveEnumerator = IDiskEnumerator<ILogicalDrive, 0xF3C0101D>;
using IPhysicalDiskEnumerator = IDiskEnumerator<IPhysicalDisk, 0xAC667D1A>;

class IPartition : public IObject {
public:
    static constexpr iid_t interface_id = 0xC37CF79A;

    virtual result_t GetPartitionType(std::uint32_t* type) = 0;
    virtual result_t GetLogicalDrive(ILogicalDrive** out) = 0;
    virtual result_t GetLocations(vector_t<DiskPartitionLocation>* locations) = 0;
    virtual result_t GetSubPartitions(IPartitionEnumerator** out) = 0;

protected:
    ~IPartition() = default;
};

class ILogicalDrive : public IObject {
public:
    static constexpr iid_t interface_id = 0xBCCF76D2;

    virtual result_t GetMountPoints(vector_t<string_t>* paths) = 0;
    virtual result_t GetDriveInfo(vector_t<LogicalDriveInfo>* info) = 0;
    virtual result_t GetPhysicalDisk(IPhysicalDisk** out) = 0;

protected:
    ~ILogicalDrive() = default;
};

class IPhysicalDisk : public IObject {
public:
    static constexpr iid_t interface_id = 0x9890BE5D;

    virtual result_t GetDiskNumber(std::uint32_t* number) = 0;
    virtual result_t GetDevicePath(string_t* path) = 0;
    virtual result_t GetGeometry(vector_t<PhysicalDiskGeometry>* geometry) = 0;
    virtual result_t IsRemovable(bool* removable) = 0;
    virtual result_t GetPartitions(IPartitionEnumerator** out) = 0;

protected:
    ~IPhysicalDisk() = default;
};

class IDiskInformation : public IObject {
public:
    static constexpr iid_t interface_id = 0xBA90AFAD;

    virtual result_t GetLogicalDrives(ILogicalDriveEnumerator** out) = 0;
    virtual result_t GetPhysicalDisks(IPhysicalDiskEnumerator** out) = 0;
    virtual result_t GetLogicalDrive(const string_t& name, ILogicalDrive** out) = 0;
    virtual result_t GetPhysicalDisk(const string_t& name, IPhysicalDisk** out) = 0;

protected:
    ~IDiskInformation() = default;
};

}  // namespace orx
