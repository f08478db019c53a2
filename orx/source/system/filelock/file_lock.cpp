#include "orx/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "orx/basic_string.h"
#include "orx/exception_mapping.h"
#include "orx/iupdater_environment.h"
#include "orx/objptr.h"
#include "orx/text_conversion.h"

namespace orx {
namespace {

// Lock files are made readable and writable for the owner and the group (before the umask).
constexpr mode_t kLockFileMode = 0660;

result_t FlockRetryingInterrupts(int descriptor, int operation) noexcept
{
    int rc;
    do {
        rc = flock(descriptor, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? sOk : ErrnoToResult(errno);
}

bool EndsWithSeparator(const string_t& folder)
{
    return !folder.empty() && folder[folder.size() - 1] == u'/';
}

}  // namespace

result_t LockFileDescriptor(int descriptor, bool exclusive) noexcept
{
    return FlockRetryingInterrupts(descriptor, exclusive ? LOCK_EX : LOCK_SH);
}

result_t UnlockFileDescriptor(int descriptor) noexcept
{
    return FlockRetryingInterrupts(descriptor, LOCK_UN);
}

namespace detail {

result_t MakeLockFilePath(const string_t& data_folder, const char16_t* name, string8_t& path)
{
    const std::u16string_view name_units = name ? std::u16string_view(name) : u"";
    if (name_units.find(u'/') != std::u16string_view::npos)
        return eInvalidPathName;
    string_t wide(data_folder);
    if (!wide.empty() && !EndsWithSeparator(wide))
        wide.push_back(u'/');
    const std::u16string_view prefix(kLockFilePrefix);
    wide.append(prefix.data(), static_cast<string_t::size_type>(prefix.size()));
    wide.append(name_units.data(), static_cast<string_t::size_type>(name_units.size()));
    return text::Utf16ToUtf8(wide.begin(), wide.end(), path, 0);
}

}  // namespace detail

FileLock::Descriptor::~Descriptor()
{
    if (value_ != -1)
        close(value_);
}

result_t FileLock::Descriptor::Open(const char* path, bool create) noexcept
{
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    value_ = open(path, flags, kLockFileMode);
    return value_ == -1 ? ErrnoToResult(errno) : sOk;
}

FileLock::FileLock(IServiceLocator* locator) : ObjectRootEx(locator) {}

FileLock::~FileLock() = default;

result_t FileLock::Create(IServiceLocator* locator, const char16_t* name,
                          IFileLock** out) noexcept
{
    if (!out)
        return eInvalidArg;
    Object<FileLock, LocatorObjectFactory>* lock = nullptr;
    const result_t made = LocatorObjectFactory::Create<FileLock>(locator, &lock);
    if (Failed(made))
        return made;
    const result_t opened = lock->Open(name);
    if (Failed(opened)) {
        lock->Release();
        return opened;
    }
    *out = lock;
    return opened;
}

result_t FileLock::Open(const char16_t* name) noexcept
{
    return CallGuarded([&] {
        objptr_t<IUpdaterEnvironment> environment;
        const result_t found = GetServiceLocator()->GetInterface(
            IUpdaterEnvironment::service_id, 0, reinterpret_cast<void**>(environment.Ref()));
        if (Failed(found))
            return found;
        if (!environment)
            return eNoInterface;
        string_t data_folder;
        const result_t expanded = environment->ExpandString(u"%Data%", data_folder);
        if (Failed(expanded))
            return expanded;
        string8_t path;
        const result_t built = detail::MakeLockFilePath(data_folder, name, path);
        if (Failed(built))
            return built;
        const result_t created = shared_descriptor_.Open(path.c_str(), true);
        if (Failed(created))
            return created;
        return exclusive_descriptor_.Open(path.c_str(), false);
    });
}

result_t FileLock::LockShared()
{
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(shared_mutex_);
        if (shared_holders_++ != 0)
            return sOk;
        const result_t result = LockFileDescriptor(shared_descriptor_.get(), false);
        if (Failed(result))
            shared_holders_ = 0;
        return result;
    });
}

result_t FileLock::LockSharedReserved() { return eNotImplemented; }

result_t FileLock::LockExclusive()
{
    return CallGuarded([&] {
        std::unique_lock<std::recursive_mutex> guard(exclusive_mutex_);
        const result_t result = LockFileDescriptor(exclusive_descriptor_.get(), true);
        if (Failed(result))
            return result;
        // The mutex stays held until Unlock, so other threads of the process wait in its lock.
        guard.release();
        exclusive_held_ = true;
        return sOk;
    });
}

result_t FileLock::LockExclusiveReserved() { return eNotImplemented; }

result_t FileLock::Unlock()
{
    if (exclusive_held_) {
        // The flag goes before the file lock does: a shared request of another thread is granted
        // the moment the file lock is released, and its Unlock must not find the flag still set
        // (it would end the exclusive lock instead of its own).
        exclusive_held_ = false;
        const result_t result = UnlockFileDescriptor(exclusive_descriptor_.get());
        if (Failed(result)) {
            exclusive_held_ = true;
            return result;
        }
        exclusive_mutex_.unlock();
        return result;
    }
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(shared_mutex_);
        // A stray Unlock must not drive the count below 0: the next LockShared would then count
        // itself as a later holder and skip the file lock.
        if (shared_holders_ == 0)
            return eNotLocked;
        if (shared_holders_-- != 1)
            return sOk;
        const result_t result = UnlockFileDescriptor(shared_descriptor_.get());
        if (Failed(result))
            shared_holders_ = 1;
        return result;
    });
}

}  // namespace orx
