/*
 * Packs files or one memory block into a single container and unpacks it again. The writers append
 * a record for each input to one byte array, scramble and compress it behind a header, and
 * complete that header last. The readers load a container, check its header, unpack it in memory
 * and split the records into counted entries. Extraction writes those entries to a folder, or
 * installs a file under its final name by way of a temporary one. A failure comes back as a
 * nonzero code or as a ZAFErrorException, so callers must handle both.
 */
#include "ZUtils/squeeze.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unistd.h>

#include "ZUtils/fs_utils.h"
#include "ZUtils/lzexe_encode.h"
#include "ZUtils/squeeze_format.h"
#include "ZUtils/zaf_error.h"
#include "ZUtils/zaf_log.h"

namespace zaf_sqz {

namespace {

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileClose>;

// scope_free: a block of one call, freed through its allocator on every path.
struct BlockFree {
    const ZafAllocator* allocator;
    void operator()(std::uint8_t* block) const { zaf_allocator_free(allocator, block); }
};
using ScopedBlock = std::unique_ptr<std::uint8_t, BlockFree>;

// Reserves the whole room first, so a failure throws before a byte is added. Null data appends
// zeros, which ReadFile uses to get room it can read into.
void AppendBytes(SqueezeBytes& bytes, const void* data, std::uint32_t count)
{
    const int reserved = bytes.Reserve(bytes.count() + count);
    if (reserved != ZAF_OK)
        throw ZAFErrorException(reserved);
    const auto* from = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t i = 0; i < count; ++i)
        bytes.Append(from ? from[i] : 0);
}

void AppendLe32(SqueezeBytes& bytes, std::uint32_t value)
{
    std::uint8_t field[4];
    StoreLe32(field, value);
    AppendBytes(bytes, field, sizeof field);
}

// {"FILE", content size, name size, name, content}.
void AppendRecord(SqueezeBytes& bytes, const char* name, std::uint32_t name_size, const void* content,
                  std::uint32_t content_size)
{
    // UnsqueezeBuffer finds these fields by their offsets, so the order here is part of the
    // format. Name "ab" with 3 bytes of content takes three 4-byte fields, 2 and 3 bytes: 17 in
    // all, with no zero after the name.
    AppendLe32(bytes, kFileRecordMagic);
    AppendLe32(bytes, content_size);
    AppendLe32(bytes, name_size);
    AppendBytes(bytes, name, name_size);
    AppendBytes(bytes, content, content_size);
}

const char* ErrnoText(int error)
{
    return std::strerror(error);
}

int SaveFailed(TTracer* tracer, const char* path, int error)
{
    Trace(tracer, "failed to save file \"%s\" (%s) (errno=%d)", path, ErrnoText(error), error);
    return 1;
}

// What the squeeze writers trace through when the caller gives no tracer.
TTracer* OrModuleLog(TTracer* tracer, ZAFSqueezeTracer& own)
{
    return tracer ? tracer : &own;
}

}  // namespace

// ---- Tracers ------------------------------------------------------------------------------

void Trace(TTracer* tracer, const char* format, ...)
{
    if (!tracer)
        return;
    va_list arguments;
    va_start(arguments, format);
    tracer->Message(format, arguments);
    va_end(arguments);
}

void ZAFSqueezeTracer::Message(const char* format, va_list arguments)
{
    char buffer[kBufferSize] = {};
    // vsnprintf returns the length the whole text would have had, so a length above kBufferSize -
    // 1 means a cut message. It is reported by its length instead of being logged in part; an
    // empty text and a formatting error take the same road.
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length <= 0 || length > kBufferSize - 1) {
        log_error("vsnprintf can not format message with MaxBufSize = %d. Buflen = %d", kBufferSize, length);
        return;
    }
    log_error("%s", buffer);
}

void PrintfTracer::Message(const char* format, va_list arguments)
{
    std::fputs("Error: ", stdout);
    std::vprintf(format, arguments);
    std::fputs("\n", stdout);
}

// ---- Entries ------------------------------------------------------------------------------

SqueezeEntryRef::SqueezeEntryRef(const ZafAllocator* allocator, SqueezeEntry* entry)
    : shared_(static_cast<Shared*>(zaf_allocator_malloc(allocator, sizeof(Shared))))
{
    // The reference owns the entry from the call on, even when its own block cannot be had: the
    // entry is destroyed here, so the caller must not free it after the throw.
    if (!shared_) {
        entry->~SqueezeEntry();
        zaf_allocator_free(allocator, entry);
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    }
    *shared_ = Shared{allocator, 1, entry};
}

SqueezeEntryRef::SqueezeEntryRef(const SqueezeEntryRef& other) : shared_(other.shared_)
{
    ++shared_->count;
}

SqueezeEntryRef& SqueezeEntryRef::operator=(const SqueezeEntryRef& other)
{
    // Two references to one block need no change. Otherwise the new block is counted before Drop,
    // which may destroy the old entry, and shared_ is repointed last.
    if (other.shared_ != shared_) {
        ++other.shared_->count;
        Drop();
        shared_ = other.shared_;
    }
    return *this;
}

SqueezeEntryRef::~SqueezeEntryRef()
{
    Drop();
}

void SqueezeEntryRef::Drop()
{
    if (--shared_->count > 0)
        return;
    // Copied out because the block that holds the allocator is itself freed last. A count of 2
    // becomes 1 and returns above; only 1 to 0 gets here.
    const ZafAllocator* allocator = shared_->allocator;
    shared_->entry->~SqueezeEntry();
    zaf_allocator_free(allocator, shared_->entry);
    zaf_allocator_free(allocator, shared_);
}

// ---- Writing ------------------------------------------------------------------------------

std::uint32_t squeeze_crc32(std::uint32_t crc, const void* bytes, std::uint32_t length)
{
    if (!bytes)
        return 0;
    return Crc32(crc, static_cast<const std::uint8_t*>(bytes), length);
}

int Squeeze(const ZafAllocator*, SqueezeBytes& content, const char* path, TTracer* tracer)
{
    ScrambleBytes(content.begin(), content.count());
    OwnedFile file(std::fopen(path, "w+b"));
    if (!file) {
        const int error = errno;
        Trace(tracer, "failed to open file \"%s\" (%s) (errno=%d)", path, ErrnoText(error), error);
        return 1;
    }
    // The header is written twice. This first one only holds the place, as the packed size and the
    // CRC are unknown until the bytes behind it exist; the second overwrites it at offset 0.
    SqueezeHeader header;
    header.original_size = content.count();
    std::uint8_t bytes[kSqueezeHeaderSize];
    WriteSqueezeHeader(header, bytes);
    if (std::fwrite(bytes, 1, sizeof bytes, file.get()) != sizeof bytes)
        return SaveFailed(tracer, path, errno);
    header.compressed_size = SqueezeCompress(content.begin(), file.get(), content.count());
    // Zero can only mean failure: empty content still packs to 5 bytes, one 2-byte control word
    // and the 3-byte end marker.
    if (header.compressed_size == 0)
        return SaveFailed(tracer, path, errno);

    // The CRC is taken from the bytes as the file holds them.
    SqueezeBytes packed(content.allocator());
    // C streams need a flush or a seek between writing and reading. ReadFile takes what lies
    // between the position and the end, so starting right after the header yields the packed bytes
    // alone; their count must match what the encoder reported.
    if (std::fflush(file.get()) != 0 || std::fseek(file.get(), kSqueezeHeaderSize, SEEK_SET) != 0 ||
        ReadFile(file.get(), packed) != ZAF_OK || packed.count() != header.compressed_size)
        return SaveFailed(tracer, path, errno);
    header.crc = Crc32(0, packed.begin(), packed.count());
    WriteSqueezeHeader(header, bytes);
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fwrite(bytes, 1, sizeof bytes, file.get()) != sizeof bytes)
        return SaveFailed(tracer, path, errno);
    // Closed by hand, since the deleter drops the result and a failed last write would pass for
    // success.
    if (std::fclose(file.release()) != 0)
        return SaveFailed(tracer, path, errno);
    return 0;
}

int SqueezeMemory(const ZafAllocator* allocator, const void* data, std::uint32_t length, const char* path,
                  TTracer* tracer)
{
    ZAFSqueezeTracer own;
    tracer = OrModuleLog(tracer, own);
    SqueezeBytes content(allocator);
    AppendRecord(content, kMemoryRecordName, sizeof kMemoryRecordName - 1, data, length);
    return Squeeze(allocator, content, path, tracer);
}

int SqueezeFiles(const ZafAllocator* allocator, const hvn::array<hvn::OctetString>& files, const char* path,
                 TTracer* tracer)
{
    ZAFSqueezeTracer own;
    tracer = OrModuleLog(tracer, own);
    SqueezeBytes content(allocator);
    // Without files the content stays empty; the container is still written, and UnsqueezeBuffer
    // returns success for it with no entries.
    for (const hvn::OctetString& file_path : files) {
        const char* full = file_path.c_str();
        const char* name = full;
        // Both separators are cut in turn: "a/b\c" becomes "c" at once, and "a\b/c" becomes "b/c"
        // and then "c". Two paths with the same last part give two records of one name.
        if (const char* backslash = std::strrchr(name, '\\'))
            name = backslash + 1;
        if (const char* slash = std::strrchr(name, '/'))
            name = slash + 1;
        OwnedFile file(std::fopen(full, "rb"));
        if (!file) {
            const int error = errno;
            Trace(tracer, "failed to open file \"%s\" (%s) (errno=%d)", full, ErrnoText(error), error);
            return 1;
        }
        SqueezeBytes bytes(allocator);
        if (ReadFile(file.get(), bytes) != ZAF_OK)
            return 1;
        AppendRecord(content, name, static_cast<std::uint32_t>(std::strlen(name)), bytes.begin(), bytes.count());
    }
    return Squeeze(allocator, content, path, tracer);
}

// ---- Reading ------------------------------------------------------------------------------

int ReadFile(std::FILE* stream, SqueezeBytes& bytes)
{
    const long start = std::ftell(stream);
    if (start < 0) {
        const int error = errno;
        log_error("%s: ftell returned error. errno: %d (%s)", "ReadFile", error, ErrnoText(error));
        return ZAF_ERROR_READ;
    }
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        const int error = errno;
        log_error("%s: fseek cannot seek to the position. errno: %d (%s)", "ReadFile", error, ErrnoText(error));
        return ZAF_ERROR_READ;
    }
    const long end = std::ftell(stream);
    // ftell's -1 is also below start, so the first test covers its failure. The size limit is
    // 2147483647 bytes, the largest value a signed 32-bit count holds.
    if (end < start || static_cast<unsigned long>(end - start) > std::numeric_limits<std::uint32_t>::max() / 2 ||
        std::fseek(stream, start, SEEK_SET) != 0) {
        const int error = errno;
        log_error("%s: fseek cannot seek to the position. errno: %d (%s)", "ReadFile", error, ErrnoText(error));
        return ZAF_ERROR_READ;
    }
    const auto size = static_cast<std::uint32_t>(end - start);
    bytes.Clear();
    // Null data fills the array with size zeros, so its count is right and fread can overwrite
    // them. A failed allocation throws here instead of returning a code.
    AppendBytes(bytes, nullptr, size);
    if (size > 0 && std::fread(bytes.begin(), 1, size, stream) != size)
        return ZAF_ERROR_READ;
    return ZAF_OK;
}

int narrow_fname(const ZafAllocator*, const char* path, TEString<char>& name)
{
    if (!path)
        return -1;
    // "x/y.bin" gives "y.bin" and a path without '/' is taken whole. One that ends in '/' gives an
    // empty name, which extraction skips.
    const char* slash = std::strrchr(path, '/');
    return name.Assign(slash ? slash + 1 : path) == ZAF_OK ? 0 : -1;
}

int UnsqueezeBuffer(const ZafAllocator* allocator, const SqueezeBuffer& buffer, SqueezeEntryList& entries,
                    TTracer* tracer)
{
    const char* name = buffer.name ? buffer.name : "";
    SqueezeHeader header;
    switch (CheckSqueezed(buffer.bytes, buffer.size, SqueezeReading{true, true}, header)) {
    case SqueezeFault::kNone:
        break;
    case SqueezeFault::kTooShort:
    case SqueezeFault::kMagic:
        Trace(tracer, "\"%s\" is not squeezed file", name);
        return 1;
    case SqueezeFault::kVersion:
        Trace(tracer, "\"%s\" has been squeezed by not supported version of squeeze", name);
        return 1;
    case SqueezeFault::kPackedSize:
        Trace(tracer, "\"%s\" is broken", name);
        return 1;
    case SqueezeFault::kCrc:
        Trace(tracer, "Error: CRC check failed");
        return 1;
    case SqueezeFault::kUnpackedSize:
        Trace(tracer, "Error: fatal error");
        return 1;
    }
    if (header.original_size == 0)
        return 0;
    ScopedBlock unpacked(static_cast<std::uint8_t*>(zaf_allocator_calloc(allocator, header.original_size)),
                         BlockFree{allocator});
    if (!unpacked)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    if (!UnpackSqueezed(header, buffer.bytes + kSqueezeHeaderSize, unpacked.get())) {
        Trace(tracer, "Error: fatal error");
        return 1;
    }
    std::uint8_t* bytes = unpacked.get();

    // Positions are 64 bits wide so that sums of 32-bit sizes cannot wrap: a name of 2 and a
    // content of 4294967295 add up to 4294967297, which is refused, where 32 bits would give 1.
    std::uint64_t at = 0;
    const std::uint64_t end = header.original_size;
    while (at < end) {
        if (end - at < kFileRecordHeadSize || LoadLe32(bytes + at + kRecordMagicOffset) != kFileRecordMagic) {
            Trace(tracer, "\"%s\" is broken", name);
            return 1;
        }
        const std::uint32_t content_size = LoadLe32(bytes + at + kRecordContentSizeOffset);
        const auto name_size = static_cast<std::int32_t>(LoadLe32(bytes + at + kRecordNameSizeOffset));
        const std::uint8_t* record_name = bytes + at + kFileRecordHeadSize;
        const std::uint64_t after_head = end - at - kFileRecordHeadSize;
        std::uint64_t name_bytes = 0;  // what the name takes in the record
        std::uint64_t name_length = 0;
        // This size is a marker, not a length: the name runs up to a zero byte, searched for only
        // within the data left. "ab" then has length 2 but takes 3 bytes, as the zero must be
        // skipped.
        if (name_size == kZeroTerminatedNameSize) {
            const void* zero = std::memchr(record_name, 0, static_cast<std::size_t>(after_head));
            if (!zero) {
                Trace(tracer, "\"%s\" is broken", name);
                return 1;
            }
            name_length = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - record_name);
            name_bytes = name_length + 1;
        } else if (name_size >= 0) {
            name_length = static_cast<std::uint32_t>(name_size);
            name_bytes = name_length;
        } else {
            Trace(tracer, "\"%s\" is broken", name);
            return 1;
        }
        // after_head is what remains behind the head, so passing this test keeps both the name and
        // the content inside the unpacked block, and at cannot pass end.
        if (name_bytes + content_size > after_head) {
            Trace(tracer, "\"%s\" is broken", name);
            return 1;
        }
        void* room = zaf_allocator_malloc(allocator, sizeof(SqueezeEntry));
        if (!room)
            throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
        // The reference takes over the entry even when it throws, so nothing needs freeing by hand
        // on the error returns below.
        SqueezeEntryRef entry(allocator, new (room) SqueezeEntry(allocator));
        AppendBytes(entry->content, record_name + name_bytes, content_size);
        // Built with an explicit length because a name stored by size has no zero behind it.
        // Folders in the stored name are then cut by narrow_fname.
        TEString<char> full_name(allocator, reinterpret_cast<const char*>(record_name),
                                 static_cast<std::int32_t>(name_length));
        if (narrow_fname(allocator, full_name.c_str(), entry->name) != 0) {
            Trace(tracer, "Error: narrow_fname failed \"%s\"", full_name.c_str());
            return 1;
        }
        // Entries already inserted stay in the list when a later record fails, so a caller must
        // look at the result before using them.
        if (entries.Insert(entries.count(), entry) != ZAF_OK) {
            Trace(tracer, "Error: files append failed");
            return 1;
        }
        at += kFileRecordHeadSize + name_bytes + content_size;
    }
    return 0;
}

int UnsqueezeFile(const ZafAllocator* allocator, const char* path, SqueezeEntryList& entries, TTracer* tracer)
{
    OwnedFile file(std::fopen(path, "rb"));
    if (!file) {
        Trace(tracer, "Error: failed to open file \"%s\" (%s)\n", path, ErrnoText(errno));
        return 1;
    }
    TEString<char> name(allocator);
    // The path was opened, so only the copy of its name can fail: for want of memory.
    if (narrow_fname(allocator, path, name) != 0)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    SqueezeBytes bytes(allocator);
    if (ReadFile(file.get(), bytes) != ZAF_OK)
        return 1;
    file.reset();
    return UnsqueezeBuffer(allocator, SqueezeBuffer{name.c_str(), bytes.begin(), bytes.count()}, entries, tracer);
}

// ---- Extracting ---------------------------------------------------------------------------

int ExtractSqueezedFiles(const ZafAllocator* allocator, const char* container, const char* folder,
                         const char* name_override, TTracer* tracer, SqueezeFilter* filter)
{
    ZAFSqueezeTracer own;
    tracer = OrModuleLog(tracer, own);
    SqueezeEntryList entries(allocator);
    // The whole container is unpacked and checked before the folder is created or a file written,
    // so a broken one leaves the folder as it was.
    const int unpacked = UnsqueezeFile(allocator, container, entries, tracer);
    if (unpacked != 0)
        return unpacked;

    TEString<char> prefix(allocator, folder ? folder : "");
    const std::int32_t length = prefix.length();
    // Target names are plain concatenations, so a folder gets its separator here: "out" becomes
    // "out/". An empty folder leaves the names relative to the working directory.
    if (length > 0) {
        const char last = prefix.c_str()[length - 1];
        if (last != '/' && last != '\\' && prefix.Append("/", 1) != ZAF_OK)
            throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
        if (::access(prefix.c_str(), F_OK) != 0) {
            const int made = create_output_directory(allocator, prefix.c_str());
            if (made != ZAF_OK) {
                Trace(tracer, "Failed to create output directory \"%s\" (%d) (errno = %d)", prefix.c_str(), made, errno);
                return 1;
            }
        }
    }
    for (const SqueezeEntryRef& entry : entries) {
        if (entry->name.length() == 0)
            continue;
        // The override applies to each named entry, so with several of them the same target is
        // opened anew each time and the last one remains.
        const char* file_name = name_override && *name_override ? name_override : entry->name.c_str();
        if (filter && !filter->Accept(file_name, entry->content.count()))
            continue;
        TEString<char> target(prefix);
        if (target.Append(file_name, -1) != ZAF_OK)
            throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
        OwnedFile file(std::fopen(target.c_str(), "wb"));
        if (!file) {
            const int error = errno;
            Trace(tracer, "failed to open file \"%s\" (%s) (errno=%d)", target.c_str(), ErrnoText(error), error);
            return 1;
        }
        const std::uint32_t size = entry->content.count();
        // release is reached only after a full write; on a short one the file is still owned and
        // closed on return. Failure to close counts as failure to save.
        if ((size > 0 && std::fwrite(entry->content.begin(), 1, size, file.get()) != size) ||
            std::fclose(file.release()) != 0) {
            const int error = errno;
            Trace(tracer, "failed to save file \"%s\" (%s) (errno=%d)", target.c_str(), ErrnoText(error), error);
            return 1;
        }
    }
    return 0;
}

void unsqueeze_via_remove_rename(const ZafAllocator* allocator, const char* container, const char* folder,
                                 const char* name, TTracer* tracer)
{
    const char* function = "unsqueeze_via_remove_rename";
    if (!allocator || !container || !folder || !name)
        throw ZAFErrorException(ZAF_ERROR_INVALID_ARGUMENT);
    // Extracts next to the target, under a temporary name, so that the old file stays in place
    // until the new one is complete and the rename stays within one folder.
    if (ExtractSqueezedFiles(allocator, container, folder, kUnsqueezeTemporaryName, tracer, nullptr) != 0) {
        if (errno == EACCES)
            log_error("%s Can't extract %s, file possibly used by another process. Operation's result may become "
                      "inconsistent. Release file and retry.",
                      function, name);
        else
            log_error("%s Can't extract plugin from (%s) to (%s/%s)", function, container, folder, name);
        throw ZAFErrorException(ZAF_ERROR_WRITE);
    }
    TEString<char> temporary(allocator);
    TEString<char> target(allocator);
    join_path(folder, kUnsqueezeTemporaryName, temporary);
    join_path(folder, name, target);
    // rename replaces the target in one step; a folder in its place is not a plugin installed.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        log_error("%s. Can't rename plugin from (%s) to (%s). Error:%s(%d)", function, temporary.c_str(),
                  target.c_str(), ErrnoText(error), error);
        ::unlink(temporary.c_str());
        throw ZAFErrorException(ZAF_ERROR_WRITE);
    }
}

}  // namespace zaf_sqz
