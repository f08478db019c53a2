// Objects that implement the remotable interfaces this system has no implementation of, for the
// tests of their proxies and stubs: each records what reached it and answers as it is told.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "orx/iasync_operation.h"
#include "orx/idisk_interfaces.h"
#include "orx_test/stack_object.h"

namespace remote_test {

// Hands out one element, or null.
template <class Enumerator>
class TestEnumerator final : public orx_test::StackObject<Enumerator> {
public:
    using Element = typename Enumerator::ElementInterface;

    explicit TestEnumerator(Element* element = nullptr) : element_(element) {}

    orx::result_t Reset() override { return ++resets, orx::sOk; }
    orx::result_t Next(Element** out) override { return Hand(out); }
    orx::result_t Current(Element** out) override { return Hand(out); }

    std::atomic<int> resets{0};

private:
    orx::result_t Hand(Element** out)
    {
        *out = element_;
        if (element_)
            element_->AddRef();
        return element_ ? orx::sOk : orx::sFalse;
    }

    Element* element_;
};

class TestPartition final : public orx_test::StackObject<orx::IPartition> {
public:
    orx::result_t GetPartitionType(std::uint32_t* type) override;
    orx::result_t GetLogicalDrive(orx::ILogicalDrive** out) override;
    // Appends {first + 1, last + 1} of the last location it was given, or {1, 2}.
    orx::result_t GetLocations(orx::vector_t<orx::DiskPartitionLocation>* locations) override;
    orx::result_t GetSubPartitions(orx::IPartitionEnumerator** out) override;
};

class TestLogicalDrive final : public orx_test::StackObject<orx::ILogicalDrive> {
public:
    // Keeps the paths it was given and appends "/mnt".
    orx::result_t GetMountPoints(orx::vector_t<orx::string_t>* paths) override;
    orx::result_t GetDriveInfo(orx::vector_t<orx::LogicalDriveInfo>* info) override;
    orx::result_t GetPhysicalDisk(orx::IPhysicalDisk** out) override;

    std::vector<std::u16string> seen_paths;
};

class TestPhysicalDisk final : public orx_test::StackObject<orx::IPhysicalDisk> {
public:
    // Records the number it was given, stores `number_out` and answers `number_answer`.
    orx::result_t GetDiskNumber(std::uint32_t* number) override;
    // Appends "/dev/sda" to the path it was given, counting its calls.
    orx::result_t GetDevicePath(orx::string_t* path) override;
    orx::result_t GetGeometry(orx::vector_t<orx::PhysicalDiskGeometry>* geometry) override;
    // Inverts the flag.
    orx::result_t IsRemovable(bool* removable) override;
    // Hands out `partitions` (null: none).
    orx::result_t GetPartitions(orx::IPartitionEnumerator** out) override;

    std::uint32_t number_seen = 0;
    int device_path_calls = 0;
    std::uint32_t number_out = 0;
    orx::result_t number_answer = orx::sOk;
    orx::IPartitionEnumerator* partitions = nullptr;
};

class TestAsyncOperation final : public orx_test::StackObject<orx::IAsyncOperation> {
public:
    orx::result_t Wait() override;
    // Records the time-out; throws a plain std::runtime_error when `throws` is set.
    orx::result_t WaitFor(std::uint32_t milliseconds) override;
    orx::result_t Cancel() override { return ++cancels, cancel_answer; }

    std::atomic<int> waits{0};
    std::atomic<int> cancels{0};
    std::atomic<std::uint32_t> timeout_seen{0};
    orx::result_t cancel_answer = orx::sOk;
    bool throws = false;
};

}  // namespace remote_test
