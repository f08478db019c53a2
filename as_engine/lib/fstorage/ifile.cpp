/*
 * Implements one set of file operations over a descriptor, a memory mapping and a caller's memory
 * block. The plain calls at the end forward to the virtual methods, so a caller needs only an
 * IFile pointer. SimpleFile goes to the system calls; MemMapFile prefers its descriptor and falls
 * back to its own position in the mapping when it has none. That fallback and MemBuffer share the
 * bounded helpers at the top, which cut a transfer at the block's end and refuse a position
 * outside 0..2^31-1. Objects made by the ifile_new functions must go back through ifile_delete
 * with the same allocator.
 */
#include "fstorage/ifile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZUtils/zaf_error.h"
#include "ZUtils/zaf_log.h"

namespace {

constexpr std::int32_t kLargestPosition = std::numeric_limits<std::int32_t>::max();

// A position past 32 bits cannot be reported.
std::int32_t PositionOf(off_t position)
{
    return position < 0 || position > kLargestPosition ? -1 : static_cast<std::int32_t>(position);
}

// The position `offset` from the origin's base, -1 for an unknown origin or one outside 0..2^31-1.
std::int32_t MovedPosition(std::int32_t offset, std::int32_t origin, std::int32_t position,
                           std::int32_t size)
{
    // The sum is formed in 64 bits, so two large 32-bit values cannot wrap before the range check.
    // With size 10, offset -4 from SEEK_END gives 6, and -11 gives -1.
    std::int64_t base = 0;
    switch (origin) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = position;
        break;
    case SEEK_END:
        base = size;
        break;
    default:
        return -1;
    }
    const std::int64_t moved = base + offset;
    return moved < 0 || moved > kLargestPosition ? -1 : static_cast<std::int32_t>(moved);
}

// The bytes that a transfer of `length` at `position` finds in a block of `size`.
std::int32_t TransferCount(std::int32_t position, std::int32_t size, std::int32_t length)
{
    // Seeking past the end is allowed, so the position may exceed the size; this test also keeps
    // the subtraction below positive.
    if (length <= 0 || position >= size)
        return 0;
    // At position 6 in a block of 10, a request for 8 bytes is cut to 4 and a request for 3 stays
    // 3.
    return length < size - position ? length : size - position;
}

// A transfer of `length` bytes at `position` in a block of `size`, cut at the block's end: `copy`
// moves the counted bytes from that offset, then the position advances by the count.
template <class Copy>
std::int32_t Transfer(std::int32_t size, std::int32_t& position, std::int32_t length, Copy copy)
{
    const std::int32_t count = TransferCount(position, size, length);
    if (count > 0) {
        copy(position, static_cast<std::size_t>(count));
        position += count;
    }
    return count;
}

// Allocates through the given allocator and constructs in place, so the object must be ended by an
// explicit destructor call and a free through that allocator, as ifile_delete does, never by plain
// delete.
template <class T, class... Args>
T* NewThrough(const ZafAllocator* allocator, Args... args)
{
    void* room = zaf_allocator_malloc(allocator, sizeof(T));
    if (!room)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    return new (room) T(args...);
}

}  // namespace

// ---- SimpleFile -----------------------------------------------------------------------------

SimpleFile::~SimpleFile()
{
    SimpleFile::Close();
}

std::int32_t SimpleFile::Open(const char* path, std::int32_t flags, std::int32_t mode)
{
    // Must come before flags_ is replaced, because Close decides by the old flags whether to
    // unlock. The call is virtual: on a MemMapFile it drops the mapping as well.
    Close();
    flags_ = flags;
    const int descriptor = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (descriptor < 0)
        return errno;
    descriptor_ = descriptor;
    // Waits until other holders release their lock. A wait broken by a signal is started again;
    // any other flock failure ends the loop and the open still reports 0.
    if (flags & O_EXCL) {
        while (::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    return 0;
}

std::int32_t SimpleFile::Close()
{
    if (descriptor_ == -1)
        return 0;
    if (flags_ & O_EXCL)
        ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    // Marks the file closed, so a repeated Close, such as the one from the base destructor after
    // MemMapFile's, finds nothing to do.
    descriptor_ = -1;
    return 0;
}

// Collects partial reads until the length is met. A failure returns the negative result even when
// earlier rounds already filled part of the buffer and moved the file position.
std::int32_t SimpleFile::Read(void* buffer, std::int32_t length)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    int empty_reads = 0;
    while (done < length) {
        const ssize_t got = ::read(descriptor_, bytes + done, static_cast<std::size_t>(length - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return static_cast<std::int32_t>(got);
        }
        if (got == 0) {
            // The end is accepted only at the second empty read of the call. Empty reads are
            // counted over the whole call, not reset by data in between.
            if (++empty_reads == 2)
                break;
            continue;
        }
        done += static_cast<std::int32_t>(got);
    }
    return done;
}

// Continues after partial writes. The count is short only when the system accepts zero bytes; an
// error gives -1, though some bytes may already be in the file.
std::int32_t SimpleFile::Write(const void* data, std::int32_t length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::int32_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(descriptor_, bytes + done, static_cast<std::size_t>(length - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because the calls made for the log message may change errno.
            const int error = errno;
            log_error("Error during file writing. Details: (%s) (errno=%d)", std::strerror(error), error);
            return -1;
        }
        if (put == 0)
            break;
        done += static_cast<std::int32_t>(put);
    }
    return done;
}

std::int32_t SimpleFile::Seek(std::int32_t offset, std::int32_t origin)
{
    return PositionOf(::lseek(descriptor_, offset, origin));
}

// One pread at an absolute offset: the file position stays put, and the count can be short
// because, unlike Read, nothing is retried.
std::int32_t SimpleFile::ReadAt(std::int32_t offset, void* buffer, std::int32_t length)
{
    return static_cast<std::int32_t>(::pread(descriptor_, buffer, static_cast<std::size_t>(length), offset));
}

std::int32_t SimpleFile::WriteAt(std::int32_t offset, const void* data, std::int32_t length)
{
    return static_cast<std::int32_t>(::pwrite(descriptor_, data, static_cast<std::size_t>(length), offset));
}

std::int32_t SimpleFile::SeekPtr(std::int32_t offset, std::int32_t origin, void** pointer)
{
    if (pointer)
        *pointer = nullptr;
    return Seek(offset, origin);
}

std::int32_t SimpleFile::Sync()
{
    return ::fsync(descriptor_);
}

std::int32_t SimpleFile::Truncate(std::int32_t length)
{
    return ::ftruncate(descriptor_, length);
}

std::int32_t SimpleFile::Lock()
{
    return ::flock(descriptor_, LOCK_EX);
}

std::int32_t SimpleFile::Unlock()
{
    return ::flock(descriptor_, LOCK_UN);
}

bool SimpleFile::IsEmpty() const
{
    if (descriptor_ < 0)
        return true;
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0)
        return false;
    return status.st_size == 0;
}

std::int32_t SimpleFile::Attach(std::int32_t descriptor)
{
    if (descriptor < 0)
        return -1;
    // The object owns the descriptor from here on and will close it. The virtual Close also unmaps
    // when the object is a MemMapFile, so no mapping of the former file survives.
    Close();
    descriptor_ = descriptor;
    return 0;
}

void SimpleFile::TakeFrom(SimpleFile& other)
{
    // Without this test, Close would end the very descriptor that is about to be taken.
    if (&other == this)
        return;
    Close();
    descriptor_ = other.descriptor_;
    // The flags travel with the descriptor, since Close needs O_EXCL in them to release the lock.
    flags_ = other.flags_;
    other.descriptor_ = -1;
}

// ---- MemMapFile ---------------------------------------------------------------------------

MemMapFile::~MemMapFile()
{
    MemMapFile::Close();
}

std::int32_t MemMapFile::Open(const char* path, std::int32_t flags, std::int32_t)
{
    Unmap();
    const std::int32_t result = SimpleFile::Open(path, flags, 0644);
    // The mapping's result does not affect the return value: an open can report 0 with GetMap()
    // null, and reads and writes then still work through the descriptor.
    if (result == 0)
        Map(0);
    return result;
}

std::int32_t MemMapFile::Close()
{
    Unmap();
    return SimpleFile::Close();
}

std::int32_t MemMapFile::Read(void* buffer, std::int32_t length)
{
    // With a descriptor, the kernel's file position counts and position_ is not used; only a
    // mapping without a descriptor is read in memory.
    if (descriptor_ != -1)
        return SimpleFile::Read(buffer, length);
    if (!map_)
        return -1;
    return Transfer(content_size_, position_, length,
                    [&](std::int32_t at, std::size_t count) { std::memcpy(buffer, map_ + at, count); });
}

std::int32_t MemMapFile::Write(const void* data, std::int32_t length)
{
    if (descriptor_ != -1)
        return SimpleFile::Write(data, length);
    if (!map_)
        return -1;
    return Transfer(content_size_, position_, length,
                    [&](std::int32_t at, std::size_t count) { std::memcpy(map_ + at, data, count); });
}

std::int32_t MemMapFile::MemorySeek(std::int32_t offset, std::int32_t origin)
{
    if (!map_)
        return -1;
    const std::int32_t moved = MovedPosition(offset, origin, position_, content_size_);
    if (moved >= 0)
        position_ = moved;
    return moved;
}

std::int32_t MemMapFile::Seek(std::int32_t offset, std::int32_t origin)
{
    return descriptor_ != -1 ? SimpleFile::Seek(offset, origin) : MemorySeek(offset, origin);
}

std::int32_t MemMapFile::SeekPtr(std::int32_t offset, std::int32_t origin, void** pointer)
{
    // A pointer is only handed out for a mapping; a failed map leaves none behind.
    if (pointer)
        *pointer = nullptr;
    const std::int32_t position = Seek(offset, origin);
    if (position >= 0 && map_ && pointer)
        *pointer = map_ + position;
    return position;
}

bool MemMapFile::IsEmpty() const
{
    // Without a descriptor, the length of the last copied data decides, not the mapping's length,
    // which is at least a page.
    if (descriptor_ < 0)
        return content_size_ == 0;
    return SimpleFile::IsEmpty();
}

void* MemMapFile::Map(std::uint32_t size)
{
    if (size == 0) {
        struct stat status {};
        if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0 || status.st_size < 0 ||
            status.st_size > kLargestPosition)
            return nullptr;
        size = static_cast<std::uint32_t>(status.st_size);
    }
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 4095 maps 4096 bytes, 4096 maps 8192 and 5000 maps 8192. An empty file
    // still gets one page, so mmap is never asked for length 0.
    const std::uint64_t length = (size / page + 1) * page;
    if (length > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    // An equal rounded length keeps the mapping and every pointer into it. Any other length unmaps
    // first, which ends earlier pointers even if the new mmap then fails.
    if (map_ && length == map_length_)
        return map_;
    Unmap();
    const int access = flags_ & O_ACCMODE;
    const bool writable = descriptor_ < 0 || access == O_WRONLY || access == O_RDWR;
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    const int map_flags = descriptor_ < 0 ? MAP_SHARED | MAP_ANONYMOUS : MAP_SHARED;
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(length), protection, map_flags,
                          descriptor_ < 0 ? -1 : descriptor_, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    map_ = static_cast<std::uint8_t*>(mapped);
    map_length_ = static_cast<std::uint32_t>(length);
    return map_;
}

void* MemMapFile::MapCopy(const void* data, std::uint32_t length)
{
    if (length > static_cast<std::uint32_t>(kLargestPosition) || (!data && length > 0))
        return nullptr;
    // Zero would make Map ask the descriptor for a size and fail without one, so empty data asks
    // for one byte and gets a page.
    if (!Map(length == 0 ? 1 : length))
        return nullptr;
    // Reads, writes and seeks in memory are bounded by the data's length, so the rounding bytes
    // behind it are out of reach.
    content_size_ = static_cast<std::int32_t>(length);
    position_ = 0;
    if (length > 0)
        std::memcpy(map_, data, length);
    return map_;
}

void MemMapFile::Unmap()
{
    if (map_)
        ::munmap(map_, map_length_);
    map_ = nullptr;
    map_length_ = 0;
}

// ---- MemBuffer ----------------------------------------------------------------------------

MemBuffer::MemBuffer(const ZafAllocator* allocator, void* data, std::int32_t size)
    : allocator_(allocator), data_(static_cast<std::uint8_t*>(data)), size_(data && size > 0 ? size : 0)
{
}

std::int32_t MemBuffer::Open(const char*, std::int32_t flags, std::int32_t)
{
    flags_ = flags;
    return 0;
}

std::int32_t MemBuffer::Read(void* buffer, std::int32_t length)
{
    return Transfer(size_, position_, length,
                    [&](std::int32_t at, std::size_t count) { std::memcpy(buffer, data_ + at, count); });
}

std::int32_t MemBuffer::Write(const void* data, std::int32_t length)
{
    // Without a block a write fails with -1, while a read returns 0 because the size is then 0.
    if (!data_)
        return -1;
    return Transfer(size_, position_, length,
                    [&](std::int32_t at, std::size_t count) { std::memcpy(data_ + at, data, count); });
}

std::int32_t MemBuffer::Seek(std::int32_t offset, std::int32_t origin)
{
    const std::int32_t moved = MovedPosition(offset, origin, position_, size_);
    if (moved >= 0)
        position_ = moved;
    return moved;
}

std::int32_t MemBuffer::SeekPtr(std::int32_t offset, std::int32_t origin, void** pointer)
{
    if (pointer)
        *pointer = nullptr;
    const std::int32_t position = Seek(offset, origin);
    // The end itself is a valid position but has no byte to point at: in a block of 10, seeking to
    // 10 returns 10 with a null pointer.
    if (position >= 0 && data_ && position < size_ && pointer)
        *pointer = data_ + position;
    return position;
}

std::int32_t MemBuffer::Truncate(std::int32_t length)
{
    // A shorter length does not shrink the block: size_ and the position stay, and only the tail
    // is zeroed. A block cannot grow, so a larger length gives 0.
    if (length < 0 || length > size_)
        return 0;
    if (length < size_)
        std::memset(data_ + length, 0, static_cast<std::size_t>(size_ - length));
    return 1;
}

// ---- Plain calls --------------------------------------------------------------------------

std::int32_t ifile_open(IFile* file, const char* path, std::int32_t flags, std::int32_t mode)
{
    return file->Open(path, flags, mode);
}
std::int32_t ifile_close(IFile* file) { return file->Close(); }
std::int32_t ifile_read(IFile* file, void* buffer, std::int32_t length)
{
    return file->Read(buffer, length);
}
std::int32_t ifile_write(IFile* file, const void* data, std::int32_t length)
{
    return file->Write(data, length);
}
std::int32_t ifile_seek(IFile* file, std::int32_t offset, std::int32_t origin)
{
    return file->Seek(offset, origin);
}
std::int32_t ifile_read_at(IFile* file, std::int32_t offset, void* buffer, std::int32_t length)
{
    return file->ReadAt(offset, buffer, length);
}
std::int32_t ifile_write_at(IFile* file, std::int32_t offset, const void* data, std::int32_t length)
{
    return file->WriteAt(offset, data, length);
}
std::int32_t ifile_seek_ptr(IFile* file, std::int32_t offset, std::int32_t origin, void** pointer)
{
    return file->SeekPtr(offset, origin, pointer);
}
std::int32_t ifile_sync(IFile* file) { return file->Sync(); }
std::int32_t ifile_truncate(IFile* file, std::int32_t length) { return file->Truncate(length); }
std::uint8_t ifile_is_open(IFile* file) { return file->IsOpen() ? 1 : 0; }
bool ifile_is_empty(IFile* file) { return file->IsEmpty(); }
std::int32_t ifile_attach(IFile* file, std::int32_t descriptor) { return file->Attach(descriptor); }

SimpleFile* ifile_new_simple(const ZafAllocator* allocator)
{
    return NewThrough<SimpleFile>(allocator);
}

MemBuffer* ifile_new_mem_buffer(const ZafAllocator* allocator, void* data, std::int32_t size)
{
    // The allocator is passed twice: first to make the object, then as the constructor's own
    // argument.
    return NewThrough<MemBuffer>(allocator, allocator, data, size);
}

MemMapFile* ifile_new_mem_map(const ZafAllocator* allocator)
{
    return NewThrough<MemMapFile>(allocator);
}

void ifile_delete(const ZafAllocator* allocator, IFile* file)
{
    if (!file)
        return;
    // The virtual destructor runs the concrete class's cleanup. The same pointer can then be freed
    // because IFile is the first and only base along each class's chain, so it is the address that
    // was allocated.
    file->~IFile();
    zaf_allocator_free(allocator, file);
}
