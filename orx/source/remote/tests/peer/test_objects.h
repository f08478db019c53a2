// The objects that the test peers export: a small disk catalogue behind the disk interfaces
// (two physical disks, each with two partitions and their logical drives), an asynchronous
// operation, and a service locator that offers them. Every object counts itself in LiveObjects()
// while it exists, so that each side can see that the peer released what it was given.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "orx/iasync_operation.h"
#include "orx/idisk_interfaces.h"
#include "orx/iservice_locator.h"
#include "orx/objptr.h"

namespace remote_peer {

// The services of TestServiceLocator, by the ids of their interfaces.
constexpr orx::iid_t kDiskService = orx::IDiskInformation::interface_id;
constexpr orx::iid_t kAsyncService = orx::IAsyncOperation::interface_id;

// Test objects alive in this process.
int LiveObjects();

// What the physical disks do for a device path of "callback": the result and the text they
// answer with.
using CallbackRoute = std::function<orx::result_t(orx::string_t& text)>;

// The catalogue's root; `route` (may be empty) serves the nested callback.
orx::objptr_t<orx::IDiskInformation> MakeDiskCatalogue(CallbackRoute route);

// An IAsyncOperation whose Wait answers `code` and notes its calls.
struct AsyncRecord {
    int waits = 0;
    std::uint32_t last_timeout = 0;
    int cancels = 0;
    std::thread::id wait_thread;
};
orx::objptr_t<orx::IAsyncOperation> MakeAsyncOperation(orx::result_t code);
// One whose Wait answers what `answer` gives, after noting the call.
orx::objptr_t<orx::IAsyncOperation> MakeAsyncOperation(std::function<orx::result_t()> answer);
// What the operation saw so far.
AsyncRecord RecordOf(orx::IAsyncOperation* operation);

// Offers `disks` under kDiskService and `operation` under kAsyncService (either may be null).
orx::objptr_t<orx::IServiceLocator> MakeServiceLocator(orx::IDiskInformation* disks,
                                                      orx::IAsyncOperation* operation);

}  // namespace remote_peer
