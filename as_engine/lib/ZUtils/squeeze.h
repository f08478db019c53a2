// The squeeze container's writer and reader: packing a memory block or a list of files into a
// container file, unpacking a container file or buffer into entries, and extracting entries into
// a folder. The byte layout, the scramble step and the CRC are in squeeze_format.h, the LZ coder
// in lzexe_encode.h and lzexe_decode.h.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "ZUtils/te_string.h"
#include "ZUtils/zaf_allocator.h"
#include "aptl/array.h"
#include "hvn/sequence_of.h"
#include "hvn/string.h"

namespace zaf_sqz {

// Receives the messages of the squeeze functions.
class TTracer {
public:
    virtual ~TTracer() = default;
    virtual void Message(const char* format, va_list arguments) = 0;
};

// A null tracer stays silent.
void Trace(TTracer* tracer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into 4,096 bytes and hands the text to the module log at the error level.
class ZAFSqueezeTracer : public TTracer {
public:
    static constexpr int kBufferSize = 4096;
    void Message(const char* format, va_list arguments) override;
};

// "Error: ", the message and a line feed on standard output.
class PrintfTracer : public TTracer {
public:
    void Message(const char* format, va_list arguments) override;
};

using SqueezeBytes = aptl::array<std::uint8_t>;

struct SqueezeEntry {
    explicit SqueezeEntry(const ZafAllocator* allocator) : name(allocator), content(allocator) {}

    TEString<char> name;
    SqueezeBytes content;
};

// A counted reference to an entry; the last one destroys the entry through its allocator.
class SqueezeEntryRef {
public:
    // Takes `entry`, made through `allocator`; throws ZAFErrorException (ZAF_ERROR_NO_MEMORY)
    // after destroying it when the count cannot be had.
    SqueezeEntryRef(const ZafAllocator* allocator, SqueezeEntry* entry);
    SqueezeEntryRef(const SqueezeEntryRef& other);
    SqueezeEntryRef& operator=(const SqueezeEntryRef& other);
    ~SqueezeEntryRef();

    SqueezeEntry* get() const { return shared_->entry; }
    SqueezeEntry* operator->() const { return shared_->entry; }
    std::uint32_t use_count() const { return shared_->count; }

private:
    struct Shared {
        const ZafAllocator* allocator;
        std::uint32_t count;
        SqueezeEntry* entry;
    };
    void Drop();

    Shared* shared_;
};

using SqueezeEntryList = aptl::array<SqueezeEntryRef>;

// A container in memory and the name its messages give it.
struct SqueezeBuffer {
    const char* name;
    const std::uint8_t* bytes;
    std::uint32_t size;
};

class SqueezeFilter {
public:
    virtual ~SqueezeFilter() = default;
    // True to extract the entry.
    virtual bool Accept(const char* name, std::uint32_t content_size) = 0;
};

// ---- Writing (0 on success, 1 on failure, reported through the tracer) ---------------------

// Scrambles `content` in place and writes the container file.
int Squeeze(const ZafAllocator* allocator, SqueezeBytes& content, const char* path, TTracer* tracer);
// One record named "memdata". A null tracer: the module log.
int SqueezeMemory(const ZafAllocator* allocator, const void* data, std::uint32_t length,
                  const char* path, TTracer* tracer);
// A record per file, named by the file's name without its folders. A null tracer: the module log.
int SqueezeFiles(const ZafAllocator* allocator, const hvn::array<hvn::OctetString>& files,
                 const char* path, TTracer* tracer);
// The CRC-32 continued over the bytes; a null pointer gives 0.
std::uint32_t squeeze_crc32(std::uint32_t crc, const void* bytes, std::uint32_t length);

// ---- Reading (0 on success, 1 on failure; entries made before a failure stay) --------------

int UnsqueezeFile(const ZafAllocator* allocator, const char* path, SqueezeEntryList& entries,
                  TTracer* tracer);
int UnsqueezeBuffer(const ZafAllocator* allocator, const SqueezeBuffer& buffer,
                    SqueezeEntryList& entries, TTracer* tracer);
// The stream from its position to its end: 0, or ZAF_ERROR_READ.
int ReadFile(std::FILE* stream, SqueezeBytes& bytes);
// The part of the path after its last '/': 0, or -1 when it cannot be copied.
int narrow_fname(const ZafAllocator* allocator, const char* path, TEString<char>& name);

// ---- Extracting ----------------------------------------------------------------------------

// Writes every named entry (or those the filter accepts) into the folder, under its own name or
// under `name_override`. 0 or 1. A null tracer: the module log.
int ExtractSqueezedFiles(const ZafAllocator* allocator, const char* container, const char* folder,
                         const char* name_override, TTracer* tracer, SqueezeFilter* filter);
// Installs the container's content as `name` in the folder: extracted beside it under a temporary
// name, then renamed over it. Throws ZAFErrorException: ZAF_ERROR_INVALID_ARGUMENT for a null
// argument, ZAF_ERROR_WRITE when the file cannot be installed.
void unsqueeze_via_remove_rename(const ZafAllocator* allocator, const char* container,
                                 const char* folder, const char* name, TTracer* tracer);

// The temporary name the plugin is extracted under.
inline constexpr const char kUnsqueezeTemporaryName[] = "usqeezed.file.tmp";
// The name of the record SqueezeMemory writes.
inline constexpr const char kMemoryRecordName[] = "memdata";

}  // namespace zaf_sqz
