// The inter-process file lock: whole-file advisory locks (flock) on one lock file per name in the
// SDK's data folder. Inside a process, shared holders are counted so that only the first and the
// last one touch the file lock; the exclusive lock is taken on a second, separate open of the
// file, whose flock conflicts with the first one's, so that inside one process too an exclusive
// request waits for the shared holders and the reverse.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "orx/ifile_lock.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/string_fwd.h"

namespace orx {

// flock of `descriptor` (LOCK_EX when `exclusive`, else LOCK_SH), repeated while interrupted;
// a failure gives its errno through ErrnoToResult.
result_t LockFileDescriptor(int descriptor, bool exclusive) noexcept;
// flock LOCK_UN, repeated while interrupted; results as above.
result_t UnlockFileDescriptor(int descriptor) noexcept;

namespace detail {

// Prefix of every lock file name.
inline constexpr char16_t kLockFilePrefix[] = u"orx_lock_";

// The lock file of `name` (null or empty: the prefix alone) in `data_folder`, as UTF-8: the
// folder, a "/" unless the folder is empty or ends with one, the prefix and the name. A name
// holding "/" would leave the data folder and is refused with eInvalidPathName.
result_t MakeLockFilePath(const string_t& data_folder, const char16_t* name, string8_t& path);

}  // namespace detail

class FileLock : public IFileLock, public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IFileLock>;
    using CreationPolicy = LocatorObjectFactory;

    // The sync objects factory's creation: a lock made through `locator`'s allocator and opened
    // on `name`, stored in *out with its one reference. A failure leaves *out as it was.
    static result_t Create(IServiceLocator* locator, const char16_t* name,
                           IFileLock** out) noexcept;

    // Opens (creating it when missing) the lock file of `name` in the folder that the
    // environment service makes of "%Data%". A failure leaves the lock unusable.
    result_t Open(const char16_t* name) noexcept;

    result_t LockShared() override;
    result_t LockSharedReserved() override;
    result_t LockExclusive() override;
    result_t LockExclusiveReserved() override;
    result_t Unlock() override;

protected:
    explicit FileLock(IServiceLocator* locator);
    // Closing the descriptors drops any flock still held; the lock file stays.
    ~FileLock();

private:
    // A descriptor closed with its holder.
    class Descriptor {
    public:
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();

        // Opens `path` read-write, never through a symbolic link; an errno result on failure.
        result_t Open(const char* path, bool create) noexcept;
        int get() const { return value_; }

    private:
        int value_ = -1;
    };

    std::recursive_mutex shared_mutex_;  // guards shared_holders_
    Descriptor shared_descriptor_;
    std::int32_t shared_holders_ = 0;
    std::recursive_mutex exclusive_mutex_;  // held from LockExclusive to Unlock
    Descriptor exclusive_descriptor_;
    std::atomic<bool> exclusive_held_{false};
};

}  // namespace orx
