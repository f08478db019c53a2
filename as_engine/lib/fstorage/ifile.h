// The file interface under the section file: one set of operations over a file descriptor
// (SimpleFile), a memory-mapped file (MemMapFile) and a caller's memory block (MemBuffer).
// Offsets, lengths and results are signed 32-bit; a position counts bytes from the start.
#pragma once

#include <cstdint>

#include "ZUtils/zaf_allocator.h"

class IFile {
public:
    virtual ~IFile() = default;
    // 0, or the errno of a failed open.
    virtual std::int32_t Open(const char* path, std::int32_t flags, std::int32_t mode) = 0;
    virtual std::int32_t Close() = 0;
    // Bytes read (0 at the end), or a negative result on failure.
    virtual std::int32_t Read(void* buffer, std::int32_t length) = 0;
    virtual std::int32_t Write(const void* data, std::int32_t length) = 0;
    // origin 0 from the start, 1 from the position, 2 from the end. The new position, or -1.
    virtual std::int32_t Seek(std::int32_t offset, std::int32_t origin) = 0;
    virtual std::int32_t ReadAt(std::int32_t offset, void* buffer, std::int32_t length) = 0;
    virtual std::int32_t WriteAt(std::int32_t offset, const void* data, std::int32_t length) = 0;
    // Seek; `pointer` receives the address of the new position where the bytes are in memory,
    // else null.
    virtual std::int32_t SeekPtr(std::int32_t offset, std::int32_t origin, void** pointer) = 0;
    virtual std::int32_t Sync() = 0;
    virtual std::int32_t Truncate(std::int32_t length) = 0;
    virtual bool IsOpen() const = 0;
    virtual std::int32_t Lock() = 0;
    virtual std::int32_t Unlock() = 0;
    virtual bool IsEmpty() const = 0;
    // Adopts an open descriptor: 0, or -1 for a negative one.
    virtual std::int32_t Attach(std::int32_t descriptor) = 0;

protected:
    IFile() = default;
    IFile(const IFile&) = delete;
    IFile& operator=(const IFile&) = delete;
};

class SimpleFile : public IFile {
public:
    SimpleFile() = default;
    ~SimpleFile() override;

    // With O_EXCL in the flags the file also holds an exclusive flock until Close.
    std::int32_t Open(const char* path, std::int32_t flags, std::int32_t mode) override;
    std::int32_t Close() override;
    // Reads until the length is met or the file ends.
    std::int32_t Read(void* buffer, std::int32_t length) override;
    std::int32_t Write(const void* data, std::int32_t length) override;
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
    std::int32_t ReadAt(std::int32_t offset, void* buffer, std::int32_t length) override;
    std::int32_t WriteAt(std::int32_t offset, const void* data, std::int32_t length) override;
    std::int32_t SeekPtr(std::int32_t offset, std::int32_t origin, void** pointer) override;
    std::int32_t Sync() override;
    std::int32_t Truncate(std::int32_t length) override;
    bool IsOpen() const override { return descriptor_ != -1; }
    std::int32_t Lock() override;
    std::int32_t Unlock() override;
    // An open descriptor whose status cannot be read does not count as empty.
    bool IsEmpty() const override;
    std::int32_t Attach(std::int32_t descriptor) override;

    // Closes this file and takes the other's descriptor.
    void TakeFrom(SimpleFile& other);
    std::int32_t descriptor() const { return descriptor_; }

protected:
    std::int32_t descriptor_ = -1;
    std::int32_t flags_ = 0;
};

class MemMapFile : public SimpleFile {
public:
    MemMapFile() = default;
    ~MemMapFile() override;

    // Opens with mode 0644 whatever is given, then maps the whole file.
    std::int32_t Open(const char* path, std::int32_t flags, std::int32_t mode) override;
    std::int32_t Close() override;
    std::int32_t Read(void* buffer, std::int32_t length) override;
    std::int32_t Write(const void* data, std::int32_t length) override;
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
    // Also clears `pointer` when nothing is mapped.
    std::int32_t SeekPtr(std::int32_t offset, std::int32_t origin, void** pointer) override;
    bool IsOpen() const override { return map_ != nullptr || descriptor_ != -1; }
    bool IsEmpty() const override;

    // Maps `size` bytes (0: the file's size) rounded up to whole pages, one page more when the
    // size is a multiple of the page; read-write unless the file was opened read-only; anonymous
    // without a descriptor. The mapping, or null.
    void* Map(std::uint32_t size);
    // An anonymous mapping holding a copy of the data, read and written in memory.
    void* MapCopy(const void* data, std::uint32_t length);
    void* GetMap() const { return map_; }
    std::uint32_t map_length() const { return map_length_; }
    void Unmap();

private:
    std::int32_t MemorySeek(std::int32_t offset, std::int32_t origin);

    std::uint32_t map_length_ = 0;
    std::uint8_t* map_ = nullptr;
    std::int32_t position_ = 0;
    std::int32_t content_size_ = 0;
};

// Never frees the caller's block.
class MemBuffer : public IFile {
public:
    MemBuffer(const ZafAllocator* allocator, void* data, std::int32_t size);

    std::int32_t Open(const char* path, std::int32_t flags, std::int32_t mode) override;
    std::int32_t Close() override { return 0; }
    std::int32_t Read(void* buffer, std::int32_t length) override;
    std::int32_t Write(const void* data, std::int32_t length) override;
    // A position before the start is refused (-1); one past the end reads and writes nothing.
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
    std::int32_t ReadAt(std::int32_t, void*, std::int32_t) override { return -1; }
    std::int32_t WriteAt(std::int32_t, const void*, std::int32_t) override { return -1; }
    std::int32_t SeekPtr(std::int32_t offset, std::int32_t origin, void** pointer) override;
    std::int32_t Sync() override { return 1; }
    // Zero-fills from the length to the end of the block: 1; 0 for a length outside the block.
    std::int32_t Truncate(std::int32_t length) override;
    bool IsOpen() const override { return data_ != nullptr; }
    std::int32_t Lock() override { return 0; }
    std::int32_t Unlock() override { return 0; }
    bool IsEmpty() const override { return data_ == nullptr || size_ == 0; }
    std::int32_t Attach(std::int32_t) override { return 0; }

    const ZafAllocator* allocator() const { return allocator_; }

private:
    const ZafAllocator* allocator_;
    std::uint8_t* data_;
    std::int32_t size_;
    std::int32_t position_ = 0;
    std::int32_t flags_ = 0;
};

// The section file's calls, one per operation.
std::int32_t ifile_open(IFile* file, const char* path, std::int32_t flags, std::int32_t mode);
std::int32_t ifile_close(IFile* file);
std::int32_t ifile_read(IFile* file, void* buffer, std::int32_t length);
std::int32_t ifile_write(IFile* file, const void* data, std::int32_t length);
std::int32_t ifile_seek(IFile* file, std::int32_t offset, std::int32_t origin);
std::int32_t ifile_read_at(IFile* file, std::int32_t offset, void* buffer, std::int32_t length);
std::int32_t ifile_write_at(IFile* file, std::int32_t offset, const void* data, std::int32_t length);
std::int32_t ifile_seek_ptr(IFile* file, std::int32_t offset, std::int32_t origin, void** pointer);
std::int32_t ifile_sync(IFile* file);
std::int32_t ifile_truncate(IFile* file, std::int32_t length);
std::uint8_t ifile_is_open(IFile* file);
bool ifile_is_empty(IFile* file);
std::int32_t ifile_attach(IFile* file, std::int32_t descriptor);

// Objects made through the allocator; a failing allocation throws ZAFErrorException
// (ZAF_ERROR_NO_MEMORY).
SimpleFile* ifile_new_simple(const ZafAllocator* allocator);
MemBuffer* ifile_new_mem_buffer(const ZafAllocator* allocator, void* data, std::int32_t size);
MemMapFile* ifile_new_mem_map(const ZafAllocator* allocator);
// Destroys the object (closing an open file) and frees it through the allocator; null is ignored.
void ifile_delete(const ZafAllocator* allocator, IFile* file);
