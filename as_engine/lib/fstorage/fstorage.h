// The FSH1 section file: numbered byte sections behind a big-endian header, read and written
// through an IFile (a file, a mapped file or a caller's memory block).
//
//   header (32)   "FSH1" | header_length 28 | pid | sections_number | sectons_offset |
//                 version 1 (16-bit) | 0 (16-bit) | 8 zero bytes
//   sections      each at a multiple of 32: header length 32 | data size | id | 20 zero bytes,
//                 the data, zero bytes up to the next multiple of 32
//   table         after the last section: {section offset, header length + data size} each
//
// All numbers are unsigned 32-bit big-endian. Functions that return a code return 0 or one of
// the FSTORAGE_ERROR_ codes and keep it as the record's last error.
#pragma once

#include <cstdint>

#include "ZUtils/zaf_allocator.h"
#include "ZUtils/zaf_mutex.h"
#include "fstorage/ifile.h"

enum : std::int32_t {
    FSTORAGE_OK = 0,
    FSTORAGE_ERROR_INVALID_PARAMS = -1,
    FSTORAGE_ERROR_INVALID_MODE = -2,
    FSTORAGE_ERROR_NOSECTION = -3,
    FSTORAGE_ERROR_NOMEMORY = -4,
    FSTORAGE_ERROR_INVALID_FILE = -5,
    FSTORAGE_ERROR_INVALID_VERS = -6,
    FSTORAGE_ERROR_OPEN = -7,
    FSTORAGE_ERROR_READ = -8,
    FSTORAGE_ERROR_WRITE = -9,
    FSTORAGE_ERROR_INVALID_VERSION = -10,
    FSTORAGE_ERROR_MUTEX_WAITING = -11,
};

enum : std::uint32_t {
    FSTORAGE_MODE_CLOSED = 0,
    FSTORAGE_MODE_READ = 1,
    FSTORAGE_MODE_READ_WRITE = 2,
};

// Section flags.
enum : std::uint32_t {
    FSTORAGE_SECTION_OWNED = 0x04,    // the data buffer is the storage's
    FSTORAGE_SECTION_WRITTEN = 0x08,  // the file holds the section as memory does
    FSTORAGE_SECTION_NEW = 0x10,      // made in memory, not read from the file
    FSTORAGE_SECTION_IN_FILE = 0x20,
};

constexpr std::uint32_t kFstorageMagic = 0x46534831;  // "FSH1" read big-endian
constexpr std::uint32_t kFstorageHeaderSize = 32;
constexpr std::uint32_t kFstorageSectionHeaderSize = 32;
constexpr std::uint32_t kFstorageTableEntrySize = 8;

struct fstorage_storage;

struct fstorage_section {
    std::uint32_t flags;
    std::uint32_t id;
    fstorage_storage* storage;
    std::uint32_t data_offset;  // in the file
    std::uint32_t length;       // the data size the file records
    std::uint8_t* data;
    std::uint32_t size;      // bytes in use
    std::uint32_t capacity;  // bytes allocated
    std::uint32_t stream_position;
    std::uint32_t header_offset;  // where its section header lies in the file
};

struct fstorage_storage {
    fstorage_storage* parent;  // the root of a clone; null for a root
    std::uint32_t references;
    zaf_mutex* mutex;
    IFile* file;
    IFile* save_file;
    std::uint32_t open_flags;
    std::uint32_t creation_mode;
    char* path;
    std::uint32_t mode;
    std::uint32_t pid;
    fstorage_section** sections;
    std::uint32_t section_count;
    std::int32_t last_error;
    ZafAllocator allocator;
    std::uint32_t owns_file;
    std::uint32_t shared;  // sections served in place from the mapping or the caller's block
    std::uint8_t saved;
    std::uint8_t layout_changed;  // a section was removed since the file was last written
};

// ---- Storage life -----------------------------------------------------------------------------

// Null allocator: the default one.
fstorage_storage* fstorage_create(const ZafAllocator* allocator);
// Drops one reference; -11 when the record's lock cannot be had within 5 s.
std::int32_t fstorage_release(fstorage_storage* storage);
fstorage_storage* fstorage_clone(fstorage_storage* storage);
std::int32_t fstorage_last_error(const fstorage_storage* storage);
const char* fstorage_error_text(const fstorage_storage* storage);
// The text of a code ("unknown fstorage error" outside -9..0).
const char* fstorage_code_text(std::int32_t code);
std::uint32_t fstorage_get_mode(const fstorage_storage* storage);
const char* fstorage_get_path(const fstorage_storage* storage);
bool fstorage_is_shared(const fstorage_storage* storage);

// ---- Connecting -------------------------------------------------------------------------------

// Opens the file at the path; every failure of the open, header or table is -7.
std::int32_t fstorage_connect(fstorage_storage* storage, const char* path, std::uint32_t open_flags,
                              std::uint32_t creation_mode, std::uint32_t mode,
                              const std::uint32_t* expected_pid);
// Maps the file read-only and serves sections in place.
std::int32_t fstorage_connect_shared(fstorage_storage* storage, const char* path,
                                     const std::uint32_t* expected_pid);
// Over the caller's block, which stays the caller's.
std::int32_t fstorage_connect_memory(fstorage_storage* storage, void* block, std::uint32_t size,
                                     std::uint32_t open_flags, std::uint32_t creation_mode,
                                     std::uint32_t mode, const std::uint32_t* expected_pid);
std::int32_t fstorage_connect_memory_shared(fstorage_storage* storage, void* block,
                                            std::uint32_t size, const std::uint32_t* expected_pid);
// Over the caller's open file (and optional save target), which stay the caller's.
std::int32_t fstorage_connect_file(fstorage_storage* storage, std::uint32_t mode, IFile* file,
                                   IFile* save_file, const std::uint32_t* expected_pid);

// ---- Sections ---------------------------------------------------------------------------------

fstorage_section* fstorage_find_section(fstorage_storage* storage, std::uint32_t id);
fstorage_section* fstorage_section_create(fstorage_storage* storage, std::uint32_t id);
fstorage_section* fstorage_get_section(fstorage_storage* storage, std::uint32_t id);
fstorage_section* fstorage_get_section_sized(fstorage_storage* storage, std::uint32_t id,
                                             std::uint32_t capacity);
std::int32_t fstorage_remove_section(fstorage_storage* storage, std::uint32_t id);
fstorage_section* fstorage_first_section(fstorage_storage* storage);
fstorage_section* fstorage_next_section(const fstorage_section* section);
std::int32_t fstorage_load_section(fstorage_storage* storage, std::uint32_t id);
std::int32_t fstorage_section_load(fstorage_section* section);
std::int32_t fstorage_load_sections(fstorage_storage* storage);
// The loaded data (size unchanged), or null.
std::uint8_t* fstorage_section_data(fstorage_section* section);
// The size in use, or the recorded length while nothing is in use.
std::uint32_t fstorage_section_size(const fstorage_section* section);
std::uint8_t* fstorage_section_ptr(fstorage_section* section, std::uint32_t offset,
                                   std::uint32_t length);
std::int32_t fstorage_section_set_data(fstorage_section* section, void* block, std::uint32_t size);
std::int32_t fstorage_section_reserve(fstorage_section* section, std::uint32_t capacity);
std::int32_t fstorage_section_append(fstorage_section* section, const void* bytes,
                                     std::uint32_t length);
std::int32_t fstorage_section_write(fstorage_section* section, const void* bytes,
                                    std::uint32_t length);
std::uint32_t fstorage_section_id(const fstorage_section* section);
fstorage_storage* fstorage_section_storage(const fstorage_section* section);
std::uint32_t fstorage_section_offset(const fstorage_section* section);

// ---- Writing back -----------------------------------------------------------------------------

// Writes the whole file into the save file, or into the file when there is none.
std::int32_t fstorage_append(fstorage_storage* storage);
// Saves a read-write storage (a path connection through a temporary file renamed over it).
std::int32_t fstorage_close(fstorage_storage* storage);
std::int32_t fstorage_purge(fstorage_storage* storage);

// ---- Streaming --------------------------------------------------------------------------------

struct fstorage_stream;
using fstorage_stream_read_fn = std::int32_t (*)(fstorage_stream* stream, void* buffer,
                                                 std::int32_t count);
using fstorage_stream_write_fn = std::int32_t (*)(fstorage_stream* stream, const void* bytes,
                                                  std::int32_t count);
using fstorage_stream_flush_fn = std::int32_t (*)(fstorage_stream* stream);

struct fstorage_stream {
    fstorage_section* section;
    fstorage_stream_read_fn read;
    fstorage_stream_write_fn write;
    fstorage_stream_flush_fn flush;
};

struct fstorage_stream_ops {
    void* user_data;
    std::int32_t (*reader)(fstorage_stream_ops* ops, fstorage_stream* stream);
    std::int32_t (*writer)(fstorage_stream_ops* ops, fstorage_stream* stream);
    std::int32_t (*complete)(fstorage_stream_ops* ops, fstorage_stream* stream);
};

std::int32_t fstorage_section_stream(fstorage_section* section, fstorage_stream_ops* ops);
