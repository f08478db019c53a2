/*
 * Keeps numbered sections of bytes in one big-endian container: a header, blocks aligned to 32
 * bytes and a table of their offsets. Connecting reads header and table into section records; the
 * data follows on first load, as an owned buffer or, in a shared storage, as a pointer into the
 * file's memory. Edits change memory and clear the written mark. Saving plans an offset for each
 * section, loads what has to be rewritten, writes it and then commits the new places to the
 * records. Clones copy the root's records but read through its file under its mutex, and their
 * references keep the root alive.
 */
#include "fstorage/fstorage.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ZUtils/zaf_log.h"

namespace {

constexpr std::uint32_t kEntryHeadSize = 12;  // header length, data size, id

// The file header's fields by offset. header_length counts the header bytes after the magic.
constexpr std::uint32_t kFshMagicOffset = 0;
constexpr std::uint32_t kFshHeaderLengthOffset = 4;
constexpr std::uint32_t kFshPidOffset = 8;
constexpr std::uint32_t kFshSectionsNumberOffset = 12;
constexpr std::uint32_t kFshSectionsOffsetOffset = 16;
constexpr std::uint32_t kFshVersionOffset = 20;  // big-endian 16-bit
constexpr std::uint32_t kFshVersionSize = 2;
// The first byte that header_length counts.
constexpr std::uint32_t kFshFirstCountedOffset = kFshHeaderLengthOffset + 4;
// header_length must cover the fields up to the table's offset, and reach the version's end to
// hold one.
constexpr std::uint32_t kShortestHeaderLength = kFshVersionOffset - kFshHeaderLengthOffset;
// The version's end, counted like header_length itself: 20 + 2 - 4 = 18. A header of 16 or 17
// bytes is therefore valid but has no version.
constexpr std::uint32_t kVersionFieldEnd = kFshVersionOffset + kFshVersionSize - kFshHeaderLengthOffset;
static_assert(kShortestHeaderLength == 16 && kVersionFieldEnd == 18);
constexpr std::uint16_t kWrittenVersion = 1;
// Loading waits for the mutex without a limit, while closing and releasing give up after their own
// timeouts and return an error.
constexpr std::uint32_t kLoadWaitMs = kZafMutexInfinite;
constexpr std::uint32_t kCloseWaitMs = 1000;
constexpr std::uint32_t kReleaseWaitMs = 5000;
// File positions and lengths pass through signed 32-bit arguments, so this bounds file sizes,
// offsets and section buffers.
constexpr std::uint32_t kInt32Max = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// Data of an empty section served in place.
std::uint8_t kNoBytes[1];

// One entry per result code: the name goes to the log and the text to callers.
struct CodeInfo {
    const char* name;
    const char* text;
};

// Indexed by the negated code, so the entries must stay in the order of the codes' values and a
// new code needs its entry at the matching place.
const CodeInfo kCodes[] = {
    {"FSTORAGE_OK", "no error"},
    {"FSTORAGE_ERROR_INVALID_PARAMS", "invalid call parameters i.e hfs :: NOSTORAGE"},
    {"FSTORAGE_ERROR_INVALID_MODE",
     "action is not possible in current open mode or storage is not opened"},
    {"FSTORAGE_ERROR_NOSECTION", "no section with given id"},
    {"FSTORAGE_ERROR_NOMEMORY", "no memory to allocate internal buffer"},
    {"FSTORAGE_ERROR_INVALID_FILE", "file is not fstorage"},
    {"FSTORAGE_ERROR_INVALID_VERS", "invalid fstorage version or project_id"},
    {"FSTORAGE_ERROR_OPEN", "system error while opening file"},
    {"FSTORAGE_ERROR_READ", "system error while reading data from file"},
    {"FSTORAGE_ERROR_WRITE", "system error while writing data to file"},
    {"FSTORAGE_ERROR_INVALID_VERSION", "unknown fstorage error"},
    {"FSTORAGE_ERROR_MUTEX_WAITING", "unknown fstorage error"},
};

const char* CodeName(std::int32_t code)
{
    // Codes are zero or negative, so -code is the index. The range test comes first because a
    // positive code, or one below the last known, would index outside the table.
    return code <= 0 && code >= FSTORAGE_ERROR_MUTEX_WAITING ? kCodes[-code].name
                                                             : "FSTORAGE_ERROR_UNKNOWN";
}

// Puts the number together byte by byte, so the result does not depend on the machine's byte order
// or on alignment. The bytes 00 00 01 02 give 1 * 256 + 2 = 258.
std::uint32_t LoadBe32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The inverse of LoadBe32: 258 is stored as 00 00 01 02.
void StoreBe32(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// Adding 31 and clearing the low five bits moves up to the next multiple of 32 and leaves exact
// multiples alone: 33 becomes 64, 32 stays 32. The 64-bit type lets callers compare the result
// with the file limit before it is narrowed.
std::uint64_t RoundUp32(std::uint64_t value)
{
    return (value + 31) & ~std::uint64_t{31};
}

// A clone's parent is the root itself and never another clone, since fstorage_clone links to the
// root, so one step is enough.
fstorage_storage* RootOf(fstorage_storage* storage)
{
    return storage->parent ? storage->parent : storage;
}

const fstorage_storage* RootOf(const fstorage_storage* storage)
{
    return storage->parent ? storage->parent : storage;
}

// Section records and buffers of a clone come from the root's allocator, so the root must still
// exist when they are freed.
const ZafAllocator* AllocatorOf(fstorage_storage* storage)
{
    return &RootOf(storage)->allocator;
}

// Keeps the code as the record's last error and logs the operation's name line.
std::int32_t Fail(fstorage_storage* storage, std::int32_t code, const char* line)
{
    // A null storage is accepted: ReadHeader and calls made without a storage can log and return a
    // code in the same way.
    if (storage)
        storage->last_error = code;
    log_error("%s", line);
    return code;
}

// The two lines of a failure inside a longer operation.
std::int32_t FailAt(fstorage_storage* storage, std::int32_t code, const char* function, int line)
{
    if (storage)
        storage->last_error = code;
    log_error("%s: error %i at line %i.", function, code, line);
    log_error("%s: %s", function, CodeName(code));
    return code;
}

// For a code that another function returned: it is kept and passed on, but the second log line
// says sub_error_code in place of the code's name, which marks the failure as coming from below.
std::int32_t FailPassed(fstorage_storage* storage, std::int32_t code, const char* function, int line)
{
    if (storage)
        storage->last_error = code;
    log_error("%s: error %i at line %i.", function, code, line);
    log_error("%s: sub_error_code", function);
    return code;
}

// A short read counts as a failure. The length must not exceed the signed 32-bit maximum, since it
// is cast before the call; callers get theirs from sizes already checked against the file.
bool ReadExactly(IFile* file, void* buffer, std::uint32_t length)
{
    return ifile_read(file, buffer, static_cast<std::int32_t>(length)) == static_cast<std::int32_t>(length);
}

// Zero bytes succeed without touching the file, so callers can pass empty padding without a test
// of their own.
bool WriteExactly(IFile* file, const void* data, std::uint32_t length)
{
    return length == 0 ||
           ifile_write(file, data, static_cast<std::int32_t>(length)) == static_cast<std::int32_t>(length);
}

// The limit is tested before the cast, so a position over the signed maximum fails here and does
// not turn negative. The seek must also report exactly the position asked for.
bool SeekTo(IFile* file, std::uint64_t position)
{
    return position <= kInt32Max &&
           ifile_seek(file, static_cast<std::int32_t>(position), SEEK_SET) == static_cast<std::int32_t>(position);
}

// Returns a section to the unloaded state. Only a block marked as owned is freed; one set by the
// caller or served from the file's memory is just forgotten. Size and capacity go to zero with it,
// while `length`, the size in the file, stays, so the section can be loaded again.
void FreeSectionData(fstorage_storage* storage, fstorage_section* section)
{
    if ((section->flags & FSTORAGE_SECTION_OWNED) && section->data)
        zaf_allocator_free(AllocatorOf(storage), section->data);
    section->data = nullptr;
    section->size = 0;
    section->capacity = 0;
    section->flags &= ~FSTORAGE_SECTION_OWNED;
}

// Safe to call on a half-built list: empty slots are passed over, and the array itself is freed
// even when no entry has been counted yet.
void FreeSections(fstorage_storage* storage)
{
    for (std::uint32_t i = 0; i < storage->section_count; ++i) {
        if (!storage->sections[i])
            continue;
        FreeSectionData(storage, storage->sections[i]);
        zaf_allocator_free(AllocatorOf(storage), storage->sections[i]);
    }
    zaf_allocator_free(AllocatorOf(storage), storage->sections);
    storage->sections = nullptr;
    storage->section_count = 0;
}

// A file handed in through fstorage_connect_file is not marked as owned, so it stays open and is
// only forgotten here. Owned files are closed and deleted with the storage's own allocator, so
// this must be given a root.
void DropFile(fstorage_storage* storage)
{
    if (storage->file && storage->owns_file) {
        if (ifile_is_open(storage->file))
            ifile_close(storage->file);
        ifile_delete(&storage->allocator, storage->file);
    }
    storage->file = nullptr;
    storage->owns_file = 0;
}

// Leaves the record unconnected; the allocator, mutex, references and last error stay.
void Disconnect(fstorage_storage* storage)
{
    // Buffers are freed without being written, so unsaved edits are lost at this point. The
    // sections go while the allocator and file they refer to are still in place.
    FreeSections(storage);
    zaf_allocator_free(&storage->allocator, storage->path);
    storage->path = nullptr;
    DropFile(storage);
    // Forgotten without being closed or deleted; whoever passed it in still has it.
    storage->save_file = nullptr;
    storage->open_flags = 0;
    storage->creation_mode = 0;
    storage->mode = FSTORAGE_MODE_CLOSED;
    storage->pid = 0;
    storage->shared = 0;
    storage->saved = 0;
    storage->layout_changed = 0;
}

void DestroyRecord(fstorage_storage* storage)
{
    // The allocator lies inside the block about to be freed, so a copy is used for the call.
    // Sections, path and file must be gone already, and the mutex must not be held.
    const ZafAllocator allocator = storage->allocator;
    zaf_mutex_destroy(storage->mutex);
    zaf_allocator_free(&allocator, storage);
}

void DestroyRoot(fstorage_storage* root)
{
    Disconnect(root);
    DestroyRecord(root);
}

// A linear search of this record's own list, so a clone finds its copies and not the root's
// sections. If a file holds the same id twice, the first one wins.
fstorage_section* FindOwn(fstorage_storage* storage, std::uint32_t id)
{
    for (std::uint32_t i = 0; i < storage->section_count; ++i) {
        if (storage->sections[i] && storage->sections[i]->id == id)
            return storage->sections[i];
    }
    return nullptr;
}

// Edits need a root connected for reading and writing; clones only read.
bool Editable(const fstorage_section* section)
{
    return !section->storage->parent && section->storage->mode == FSTORAGE_MODE_READ_WRITE;
}

// The checks a section edit starts with. An edit that replaces the data first drops a block the
// section does not own (the caller's, or one served in place).
std::int32_t StartEdit(fstorage_section* section, const void* bytes, std::uint32_t length, const char* function,
                       bool replaces_data)
{
    // Without a section there is no storage to keep an error in, so the code is only returned.
    if (!section)
        return FSTORAGE_ERROR_INVALID_PARAMS;
    std::int32_t refused = FSTORAGE_OK;
    // The mode is tested before the arguments, so an edit on a clone or a read-only storage
    // reports the mode even when its bytes are wrong too. Null bytes are allowed with length 0.
    if (!Editable(section))
        refused = FSTORAGE_ERROR_INVALID_MODE;
    else if (!bytes && length > 0)
        refused = FSTORAGE_ERROR_INVALID_PARAMS;
    if (refused != FSTORAGE_OK) {
        section->storage->last_error = refused;
        log_error("%s: %s", function, CodeName(refused));
        return refused;
    }
    // A block that is not owned must not reach realloc or be written through. Dropping it also
    // sets the size to 0, so the new bytes start from an empty section.
    if (replaces_data && section->data && !(section->flags & FSTORAGE_SECTION_OWNED))
        FreeSectionData(section->storage, section);
    return FSTORAGE_OK;
}

// ---- Header and table ---------------------------------------------------------------------

struct FileHeader {
    std::uint32_t pid = 0;
    std::uint32_t count = 0;
    // File offset of the section table; it is not checked when the count is 0.
    std::uint32_t table = 0;
};

// Reads step by step, so that a header shorter than the longest form is never read past its own
// end. Errors are not kept in a storage here; the caller records the returned code.
std::int32_t ReadHeader(IFile* file, std::uint64_t file_size, FileHeader& header)
{
    const char* short_read = "fstorage_read_header: FSTORAGE_ERROR_READ";
    // The fields are read in order; `bytes` holds the header from its start.
    std::uint8_t bytes[kFshVersionOffset + kFshVersionSize];
    // The first 8 bytes hold the magic and the header length, enough to refuse a foreign file
    // before the rest is read.
    if (!SeekTo(file, 0) || !ReadExactly(file, bytes, kFshFirstCountedOffset))
        return Fail(nullptr, FSTORAGE_ERROR_READ, short_read);
    const std::uint32_t header_length = LoadBe32(bytes + kFshHeaderLengthOffset);
    if (LoadBe32(bytes + kFshMagicOffset) != kFstorageMagic)
        return Fail(nullptr, FSTORAGE_ERROR_INVALID_FILE, "fstorage_read_header: FSTORAGE_ERROR_INVALID_FILE");
    if (header_length < kShortestHeaderLength) {
        log_flood("fstorage_read_header: invalid file, header_length = %li", static_cast<long>(header_length));
        return Fail(nullptr, FSTORAGE_ERROR_INVALID_FILE, "fstorage_read_header: FSTORAGE_ERROR_INVALID_FILE");
    }
    // Continues where the first read stopped, without a seek: 20 - 8 = 12 bytes, which are the
    // pid, the count and the table offset.
    if (!ReadExactly(file, bytes + kFshFirstCountedOffset, kFshVersionOffset - kFshFirstCountedOffset))
        return Fail(nullptr, FSTORAGE_ERROR_READ, short_read);
    header.pid = LoadBe32(bytes + kFshPidOffset);
    header.count = LoadBe32(bytes + kFshSectionsNumberOffset);
    header.table = LoadBe32(bytes + kFshSectionsOffsetOffset);
    // Stays 0 for a header too short to hold a version, and 0 is accepted below just like 1.
    std::uint32_t version = 0;
    if (header_length >= kVersionFieldEnd) {
        if (!ReadExactly(file, bytes + kFshVersionOffset, kFshVersionSize))
            return Fail(nullptr, FSTORAGE_ERROR_READ, short_read);
        version = static_cast<std::uint32_t>(bytes[kFshVersionOffset]) << 8 | bytes[kFshVersionOffset + 1];
    }
    if (version > 1)
        return Fail(nullptr, FSTORAGE_ERROR_INVALID_VERSION, "fstorage_read_header: FSTORAGE_ERROR_INVALID_VERSION");
    log_flood("fstorage_read_header: pid = %u, sections_number=%u, sectons_offset=%u", header.pid,
              header.count, header.table);
    // The table must lie inside the file before anything is sized by its count.
    if (header.count > 0 &&
        std::uint64_t{header.table} + std::uint64_t{header.count} * kFstorageTableEntrySize > file_size)
        return Fail(nullptr, FSTORAGE_ERROR_INVALID_FILE, "fstorage_read_header: FSTORAGE_ERROR_INVALID_FILE");
    return FSTORAGE_OK;
}

// Builds one record per table entry from the header in front of each section; the data itself is
// not read. On failure the records made so far stay in the storage, and fstorage_connect_file
// frees them.
std::int32_t ReadTable(fstorage_storage* storage, const FileHeader& header, std::uint64_t file_size)
{
    const ZafAllocator* allocator = &storage->allocator;
    // Zeroed slots and a count that has not been raised yet keep the list fit for FreeSections
    // wherever the steps below stop.
    storage->sections = static_cast<fstorage_section**>(
        zaf_allocator_calloc(allocator, std::size_t{header.count} * sizeof(fstorage_section*)));
    if (!storage->sections)
        return Fail(storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_connect: FSTORAGE_ERROR_NOMEMORY");
    // The 32-bit product cannot wrap: ReadHeader compared the same product, in 64 bits, with a
    // file size that came from a signed 32-bit seek.
    const std::uint32_t table_size = header.count * kFstorageTableEntrySize;
    auto* table = static_cast<std::uint8_t*>(zaf_allocator_malloc(allocator, table_size));
    if (!table)
        return Fail(storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_connect: FSTORAGE_ERROR_NOMEMORY");
    std::int32_t result = FSTORAGE_OK;
    log_flood("fstorage_connect: trying to load information about %u sections", header.count);
    if (!SeekTo(storage->file, header.table) || !ReadExactly(storage->file, table, table_size)) {
        result = Fail(storage, FSTORAGE_ERROR_READ, "fstorage_connect: FSTORAGE_ERROR_READ");
    }
    for (std::uint32_t i = 0; result == FSTORAGE_OK && i < header.count; ++i) {
        // Only the entry's offset is used. The sizes come from the section's own header, so the
        // length in the table has no influence on loading.
        const std::uint32_t offset = LoadBe32(table + i * kFstorageTableEntrySize);
        std::uint8_t head[kEntryHeadSize];
        if (std::uint64_t{offset} + kEntryHeadSize > file_size) {
            result = Fail(storage, FSTORAGE_ERROR_INVALID_FILE, "fstorage_connect: FSTORAGE_ERROR_INVALID_FILE");
            break;
        }
        if (!SeekTo(storage->file, offset) || !ReadExactly(storage->file, head, sizeof head)) {
            log_error("fstorage_section_read_header: FSTORAGE_ERROR_READ");
            result = Fail(storage, FSTORAGE_ERROR_READ, "fstorage_connect: sub_error_code");
            break;
        }
        // The sum is formed in 64 bits, so large sizes cannot wrap round. In a file of 100 bytes,
        // an entry at 64 with a 12-byte header and 24 data bytes ends at exactly 100 and passes;
        // 25 data bytes are refused.
        const std::uint32_t header_length = LoadBe32(head);
        const std::uint32_t data_size = LoadBe32(head + 4);
        // A section's header and data must lie inside the file before anything points at them.
        if (header_length < kEntryHeadSize ||
            std::uint64_t{offset} + header_length + data_size > file_size) {
            result = Fail(storage, FSTORAGE_ERROR_INVALID_FILE, "fstorage_connect: FSTORAGE_ERROR_INVALID_FILE");
            break;
        }
        auto* section = static_cast<fstorage_section*>(zaf_allocator_calloc(allocator, sizeof(fstorage_section)));
        if (!section) {
            result = Fail(storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_connect: fs->last_error");
            break;
        }
        section->flags = FSTORAGE_SECTION_IN_FILE;
        section->id = LoadBe32(head + 8);
        section->storage = storage;
        section->header_offset = offset;
        // Uses the header length from the file and not the fixed 12, so sections with longer
        // headers load correctly too. Such a section is still rewritten on the next save, since
        // PlanLayout skips only headers of the size it writes.
        section->data_offset = offset + header_length;
        section->length = data_size;
        storage->sections[i] = section;
        // Raised one by one, so after a failure the count covers just the slots that were filled.
        storage->section_count = i + 1;
    }
    zaf_allocator_free(allocator, table);
    return result;
}

// ---- Loading ------------------------------------------------------------------------------

// Under the root's mutex.
std::int32_t LoadLocked(fstorage_storage* storage, fstorage_section* section)
{
    // For a clone, the section and the recorded error are its own while the file is the root's.
    fstorage_storage* root = RootOf(storage);
    // Data in memory is never replaced by the file's, so loading again costs nothing and does not
    // discard edits.
    if (section->data)
        return FSTORAGE_OK;
    if (root->shared) {
        // In a shared storage the section points straight into the file's memory. A null pointer
        // is a failure unless the section is empty.
        void* in_place = nullptr;
        if (ifile_seek_ptr(root->file, static_cast<std::int32_t>(section->data_offset), SEEK_SET, &in_place) < 0 ||
            (!in_place && section->length > 0))
            return FailAt(storage, FSTORAGE_ERROR_READ, "fstorage_load_section", __LINE__);
        // An empty section still gets a non-null pointer, which marks it as loaded. The owned flag
        // stays clear, so neither the file's memory nor kNoBytes is ever freed.
        section->data = in_place ? static_cast<std::uint8_t*>(in_place) : kNoBytes;
        section->size = section->length;
        // No spare room may be claimed behind data that lies in the file's memory.
        section->capacity = 0;
        section->flags |= FSTORAGE_SECTION_IN_FILE;
        return FSTORAGE_OK;
    }
    if (!root->file)
        return FSTORAGE_OK;
    // A section made in memory has nothing in the file yet.
    const bool in_file = section->flags & FSTORAGE_SECTION_IN_FILE;
    const std::uint32_t length = in_file ? section->length : 0;
    // At least one byte is allocated, so an empty section also ends up with a non-null pointer and
    // counts as loaded.
    auto* data = static_cast<std::uint8_t*>(zaf_allocator_calloc(AllocatorOf(storage), length ? length : 1));
    if (!data)
        return FailAt(storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_load_section", __LINE__);
    // The buffer is attached only after a full read. A failed load therefore leaves the section
    // unloaded, and it can be tried again.
    if (in_file && (!SeekTo(root->file, section->data_offset) || !ReadExactly(root->file, data, length))) {
        zaf_allocator_free(AllocatorOf(storage), data);
        return FailAt(storage, FSTORAGE_ERROR_READ, "fstorage_load_section", __LINE__);
    }
    section->data = data;
    section->size = length;
    section->capacity = length;
    section->flags |= FSTORAGE_SECTION_OWNED;
    return FSTORAGE_OK;
}

// Root and clones share one file with one position, so the root's mutex is held over the seek and
// the read. Without it, two loads could move the position under each other.
std::int32_t LoadSection(fstorage_storage* storage, fstorage_section* section)
{
    fstorage_storage* root = RootOf(storage);
    if (zaf_mutex_lock(root->mutex, kLoadWaitMs) != ZAF_MUTEX_ACQUIRED)
        return Fail(storage, FSTORAGE_ERROR_WRITE, "fstorage_load_section: FSTORAGE_ERROR_WRITE");
    const std::int32_t result = LoadLocked(storage, section);
    zaf_mutex_unlock(root->mutex);
    return result;
}

// ---- Writing ------------------------------------------------------------------------------

struct Placement {
    std::uint32_t header_offset;
    std::uint32_t length;  // data bytes
    bool skip;             // already in the target at that place
};

// Where each section goes when the file is written in order, and which sections already lie in
// the target exactly there. Nothing is skipped when the target is not the sections' own file or
// is rewritten from the start. False when the file would not fit 32-bit offsets.
bool PlanLayout(const fstorage_storage* root, bool keep_in_place, std::vector<Placement>& plan)
{
    plan.clear();
    // Kept in 64 bits, so that an oversized file is seen by the limit test and does not wrap to a
    // small offset.
    std::uint64_t position = kFstorageHeaderSize;
    for (std::uint32_t i = 0; i < root->section_count; ++i) {
        const fstorage_section* section = root->sections[i];
        // The cast loses nothing, because the loop returns as soon as the position passes the
        // signed 32-bit limit.
        Placement placement{static_cast<std::uint32_t>(position), 0, false};
        if (section) {
            // Unchanged means written and not edited since, or neither loaded nor new. A section
            // that was merely loaded after connecting has data but no written mark, so it counts
            // as changed and is written again.
            const bool unchanged = (section->flags & FSTORAGE_SECTION_WRITTEN) ||
                                   (!section->data && !(section->flags & FSTORAGE_SECTION_NEW));
            placement.skip = keep_in_place && unchanged && (section->flags & FSTORAGE_SECTION_IN_FILE) &&
                             section->header_offset == position &&
                             section->data_offset == position + kFstorageSectionHeaderSize;
            // A loaded section that is written takes its size in memory. One that is skipped or
            // not loaded keeps the length recorded for the file.
            placement.length = placement.skip || !section->data ? section->length : section->size;
            // A section created but never given any data has nothing in memory or in the file, so
            // just its header is written.
            if (!placement.skip && !section->data && !(section->flags & FSTORAGE_SECTION_IN_FILE))
                placement.length = 0;
            // Each section starts on a multiple of 32 after the one before it: if header and data
            // end at 100, the next begins at 128. Growth past the padding thus shifts the sections
            // behind it, which then can no longer be skipped.
            position = RoundUp32(position + kFstorageSectionHeaderSize + placement.length);
        }
        // Empty slots get an entry as well, so that plan[i] always belongs to sections[i].
        plan.push_back(placement);
        if (position > kInt32Max)
            return false;
    }
    // The table follows the last section and has to fit under the same limit.
    return position + std::uint64_t{root->section_count} * kFstorageTableEntrySize <= kInt32Max;
}

// True when the sections written again land where they lie now with the same length, so the
// file can be written over in place; a removed section or a moved one needs a new file.
bool FitsInPlace(const fstorage_storage* root, const std::vector<Placement>& plan)
{
    // After a removal the list no longer matches the file, so writing over the old contents is
    // ruled out.
    if (root->layout_changed)
        return false;
    for (std::uint32_t i = 0; i < root->section_count; ++i) {
        const fstorage_section* section = root->sections[i];
        // Skipped sections already match. New ones do not matter either: they are added at the end
        // of the list, so they land behind the sections that are in the file.
        if (!section || plan[i].skip || !(section->flags & FSTORAGE_SECTION_IN_FILE))
            continue;
        // The length must be equal, not merely fit the padding: a section that grows from 10 to 12
        // bytes needs a new file even if the next offset stays the same.
        if (section->header_offset != plan[i].header_offset || section->length != plan[i].length ||
            section->data_offset != plan[i].header_offset + kFstorageSectionHeaderSize)
            return false;
    }
    return true;
}

bool NeedsWrite(const fstorage_storage* root, const std::vector<Placement>& plan)
{
    // If the last section was removed, the remaining ones may all be skippable, yet the table and
    // count in the file still have to change.
    if (root->layout_changed)
        return true;
    for (const Placement& placement : plan) {
        if (!placement.skip)
            return true;
    }
    return false;
}

// Loads every section that is to be written and is not in memory, before the target changes.
std::int32_t LoadForWriting(fstorage_storage* root, const std::vector<Placement>& plan)
{
    for (std::uint32_t i = 0; i < root->section_count; ++i) {
        fstorage_section* section = root->sections[i];
        if (!section || plan[i].skip || section->data || !(section->flags & FSTORAGE_SECTION_IN_FILE))
            continue;
        const std::int32_t result = LoadSection(root, section);
        if (result != FSTORAGE_OK)
            return result;
    }
    return FSTORAGE_OK;
}

bool WriteHeader(IFile* target, std::uint32_t pid, std::uint32_t count, std::uint32_t table)
{
    std::uint8_t header[kFstorageHeaderSize] = {};
    StoreBe32(header + kFshMagicOffset, kFstorageMagic);
    // The stored length leaves out the magic, as the header size less the 4 bytes in front of this
    // field; ReadHeader measures it the same way.
    StoreBe32(header + kFshHeaderLengthOffset, kFstorageHeaderSize - kFshHeaderLengthOffset);
    StoreBe32(header + kFshPidOffset, pid);
    StoreBe32(header + kFshSectionsNumberOffset, count);
    StoreBe32(header + kFshSectionsOffsetOffset, table);
    header[kFshVersionOffset] = static_cast<std::uint8_t>(kWrittenVersion >> 8);
    header[kFshVersionOffset + 1] = static_cast<std::uint8_t>(kWrittenVersion);
    // Seeks to the start itself, so it can be called before the sections are written and again
    // after them.
    return SeekTo(target, 0) && WriteExactly(target, header, sizeof header);
}

// Writes the file into `target` by the plan; the sections' records are not changed.
std::int32_t WriteFile(fstorage_storage* root, IFile* target, const std::vector<Placement>& plan)
{
    const char* function = "fstorage_append";
    // The first header has no sections and no table. Should writing stop halfway, the header does
    // not point at a table that is missing or half overwritten; the real count follows as the last
    // header write.
    if (!WriteHeader(target, root->pid, 0, 0))
        return FailAt(root, FSTORAGE_ERROR_WRITE, function, __LINE__);
    std::uint64_t end = kFstorageHeaderSize;
    // The table is gathered in memory while the sections are visited, and written in one piece
    // behind them. Empty slots keep zero entries.
    std::vector<std::uint8_t> table(std::size_t{root->section_count} * kFstorageTableEntrySize, 0);
    static const std::uint8_t kZeros[32] = {};
    for (std::uint32_t i = 0; i < root->section_count; ++i) {
        const fstorage_section* section = root->sections[i];
        if (!section)
            continue;
        const Placement& placement = plan[i];
        const std::uint32_t length = kFstorageSectionHeaderSize + placement.length;
        // Computed for skipped sections too, since the table must come after the last section
        // whether or not that one is written now.
        end = RoundUp32(std::uint64_t{placement.header_offset} + length);
        StoreBe32(table.data() + i * kFstorageTableEntrySize, placement.header_offset);
        // The table's length includes the section header, unlike the length in the section's own
        // header, which counts data bytes alone.
        StoreBe32(table.data() + i * kFstorageTableEntrySize + 4, length);
        if (placement.skip)
            continue;
        std::uint8_t head[kFstorageSectionHeaderSize] = {};
        StoreBe32(head, kFstorageSectionHeaderSize);
        StoreBe32(head + 4, placement.length);
        StoreBe32(head + 8, section->id);
        // Seeks for each section, because skipped ones leave the file position somewhere else.
        if (!SeekTo(target, placement.header_offset) || !WriteExactly(target, head, sizeof head)) {
            log_error("fstorage_section_write_header: FSTORAGE_ERROR_WRITE");
            return FailPassed(root, FSTORAGE_ERROR_WRITE, function, __LINE__);
        }
        // At most 31 bytes, so kZeros is always long enough. A section at 64 with 40 bytes of
        // header and data ends at 104, is rounded up to 128 and gets 128 - 64 - 40 = 24 zeros.
        const std::uint32_t padding = static_cast<std::uint32_t>(end - placement.header_offset - length);
        if ((placement.length > 0 && !WriteExactly(target, section->data, placement.length)) ||
            !WriteExactly(target, kZeros, padding))
            return FailAt(root, FSTORAGE_ERROR_WRITE, function, __LINE__);
        if (padding > 0)
            log_flood("fstorage_append: section %i (id %u): written %i bytes", static_cast<int>(i),
                      section->id, static_cast<int>(padding));
    }
    // `end` is already rounded up, so the table begins on a multiple of 32. A storage without
    // sections records offset 0 and writes no table.
    const std::uint32_t table_offset = root->section_count > 0 ? static_cast<std::uint32_t>(end) : 0;
    if (root->section_count > 0) {
        if (!SeekTo(target, end) || !WriteExactly(target, table.data(), static_cast<std::uint32_t>(table.size())))
            return FailAt(root, FSTORAGE_ERROR_WRITE, function, __LINE__);
        log_flood("fstorage_append: section table was written at %u offset", table_offset);
        end += table.size();
    }
    // Only now do the count and the table offset go in, once everything they refer to has been
    // written.
    if (!WriteHeader(target, root->pid, root->section_count, table_offset))
        return FailAt(root, FSTORAGE_ERROR_WRITE, function, __LINE__);
    // What an earlier, longer file left behind goes.
    ifile_truncate(target, static_cast<std::int32_t>(end));
    return FSTORAGE_OK;
}

// The target now holds the sections where the plan put them: their records follow, and the
// buffers written go (the section is read again from its new place when asked for).
void Commit(fstorage_storage* root, const std::vector<Placement>& plan)
{
    for (std::uint32_t i = 0; i < root->section_count; ++i) {
        fstorage_section* section = root->sections[i];
        // Skipped sections did not move, so their records and any loaded data stay valid.
        if (!section || plan[i].skip)
            continue;
        // Pointers handed out by fstorage_section_data for this section end here. A block set by
        // the caller is only let go, so the caller can dispose of it from now on.
        FreeSectionData(root, section);
        section->header_offset = plan[i].header_offset;
        section->data_offset = plan[i].header_offset + kFstorageSectionHeaderSize;
        // Taken from the plan, since freeing the data has just set the section's size to 0.
        section->length = plan[i].length;
        section->flags = (section->flags & ~FSTORAGE_SECTION_NEW) | FSTORAGE_SECTION_IN_FILE |
                         FSTORAGE_SECTION_WRITTEN;
    }
    // The file now has the layout that PlanLayout produces, which allows later saves to write in
    // place and to skip sections.
    root->saved = 1;
    root->layout_changed = 0;
}

// Writes into the file itself or into a separate target; only the file itself is committed.
// `when_changed`: nothing is written when the file itself already holds every section.
std::int32_t WriteInto(fstorage_storage* root, IFile* target, bool rewrite_all, bool when_changed)
{
    // Only the storage's own file can have sections skipped or committed, because the records'
    // offsets describe that file and no other target.
    const bool home = target == root->file;
    std::vector<Placement> plan;
    if (!PlanLayout(root, home && !rewrite_all, plan))
        return FailAt(root, FSTORAGE_ERROR_WRITE, "fstorage_append", __LINE__);
    if (when_changed && home && !rewrite_all && !NeedsWrite(root, plan))
        return FSTORAGE_OK;
    // Loading must come before anything is written. The file may be emptied below, and a section
    // that moves can land on the old place of one that has not been read yet.
    const std::int32_t loaded = LoadForWriting(root, plan);
    if (loaded != FSTORAGE_OK)
        return FailPassed(root, loaded, "fstorage_save", __LINE__);
    // Empties the target for a full rewrite; every section planned for writing is in memory by
    // now.
    if (rewrite_all && (!SeekTo(target, 0) || ifile_truncate(target, 0) < 0))
        return Fail(root, FSTORAGE_ERROR_WRITE, "fstorage_save: FSTORAGE_ERROR_WRITE");
    const std::int32_t written = WriteFile(root, target, plan);
    if (written != FSTORAGE_OK)
        return written;
    // With a separate target the records go on describing the original file, so offsets and
    // buffers stay. Only `saved` is set, which makes the next save write over the target without
    // emptying it first.
    if (home)
        Commit(root, plan);
    else
        root->saved = 1;
    return FSTORAGE_OK;
}

// Resolves symbolic links, so that a rename replaces the file a link points to and not the link. A
// path that cannot be resolved is used as given.
std::string RealPathOf(const char* path)
{
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

// A rename changes the folder and not the file, so the folder needs its own sync for the new name
// to survive a power loss. This is done as far as possible: a folder that cannot be opened is
// passed over.
void SyncFolderOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    // The folder of "x" is ".", of "/x" it is "/", and of "a/b" it is "a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// A new file beside the real one (a symbolic link is followed), synced and renamed over it; the
// file at the path stays as it was unless the rename succeeds.
std::int32_t SaveThroughTemporary(fstorage_storage* root)
{
    std::vector<Placement> plan;
    // Plans with nothing kept in place, as the new file starts empty and needs every section.
    if (!PlanLayout(root, false, plan))
        return FailAt(root, FSTORAGE_ERROR_WRITE, "fstorage_save", __LINE__);
    const std::int32_t loaded = LoadForWriting(root, plan);
    if (loaded != FSTORAGE_OK)
        return FailPassed(root, loaded, "fstorage_save", __LINE__);

    const std::string target = RealPathOf(root->path);
    // The six X are the pattern mkstemp requires at the end of the name. Staying in the same
    // folder keeps both names on one file system, without which the rename could not replace the
    // file in one step.
    std::string temporary = target + "XXXXXX";
    SimpleFile* file = ifile_new_simple(&root->allocator);
    // mkstemp writes the chosen name into the string, so `temporary` is the real file name for the
    // rename and the unlink below.
    const int descriptor = ::mkstemp(&temporary[0]);
    if (descriptor < 0 || ifile_attach(file, descriptor) != 0) {
        ifile_delete(&root->allocator, file);
        return FailAt(root, FSTORAGE_ERROR_WRITE, "fstorage_save", __LINE__);
    }
    // mkstemp creates a file that only its owner can use. The old file's mode and owner are
    // carried over, so that others keep their access after the rename; a target that does not
    // exist yet is passed over.
    struct stat original {};
    if (::stat(target.c_str(), &original) == 0) {
        ::fchmod(descriptor, original.st_mode & 07777);
        if (::fchown(descriptor, original.st_uid, original.st_gid) != 0) {
            // Only the owner or a privileged process can give the file away; the mode stays.
        }
    }
    // The records do not change here, so after a failure the storage still describes the old file
    // and keeps its edits.
    std::int32_t result = WriteFile(root, file, plan);
    // Synced before the rename: otherwise a crash could leave the real name pointing at contents
    // that never reached the disk.
    if (result == FSTORAGE_OK && ifile_sync(file) != 0)
        result = FailAt(root, FSTORAGE_ERROR_WRITE, "fstorage_save", __LINE__);
    ifile_delete(&root->allocator, file);
    if (result == FSTORAGE_OK && ::rename(temporary.c_str(), target.c_str()) != 0)
        result = FailAt(root, FSTORAGE_ERROR_WRITE, "fstorage_save", __LINE__);
    if (result != FSTORAGE_OK) {
        ::unlink(temporary.c_str());
        return result;
    }
    // The path now names the new file while root->file still has the replaced one open, so it is
    // opened again before the commit; the new offsets would be wrong in the old file. Plain O_RDWR
    // is used because the caller's own flags might ask for truncation.
    SyncFolderOf(target);
    // Until the new file is open the sections keep what they hold in memory.
    if (ifile_open(root->file, root->path, O_RDWR, static_cast<std::int32_t>(root->creation_mode)) != 0 ||
        !ifile_is_open(root->file))
        return FailAt(root, FSTORAGE_ERROR_WRITE, "fstorage_save", __LINE__);
    Commit(root, plan);
    return FSTORAGE_OK;
}

// Chooses between three ways of writing: into the separate save file, through a temporary file, or
// straight into the storage's file. Sections may be freed and moved by it, so pointers to their
// data must be fetched again.
std::int32_t Save(fstorage_storage* root)
{
    if (root->mode != FSTORAGE_MODE_READ_WRITE)
        return FailAt(root, FSTORAGE_ERROR_INVALID_MODE, "fstorage_save", __LINE__);
    // A save file takes precedence, and the connected file is then only read.
    if (root->save_file) {
        if (!ifile_is_open(root->save_file))
            return FailAt(root, FSTORAGE_ERROR_WRITE, "fstorage_save", __LINE__);
        log_flood("fstorage_save: in: fs=%p, mf=%p", static_cast<void*>(root), static_cast<void*>(root->save_file));
        // The first save empties the target; later ones write over it. The last argument has no
        // effect here unless the save file is the storage's own file.
        return WriteInto(root, root->save_file, !root->saved, true);
    }
    if (!root->file || !ifile_is_open(root->file))
        return FailAt(root, FSTORAGE_ERROR_WRITE, "fstorage_save", __LINE__);
    log_flood("fstorage_save: in: fs=%p, mf=%p", static_cast<void*>(root), static_cast<void*>(root->file));
    // Only a storage connected by path can be replaced through a rename. Memory buffers and files
    // handed in without a path are always written directly.
    if (root->path) {
        std::vector<Placement> plan;
        // `saved` is tested first, so the first save of a connection goes through a new file even
        // when nothing was edited. After that, writing in place is allowed as long as no section
        // already in the file moves or changes length.
        const bool in_place = root->saved && PlanLayout(root, true, plan) && FitsInPlace(root, plan);
        if (!in_place)
            return SaveThroughTemporary(root);
    }
    return WriteInto(root, root->file, !root->saved, true);
}

// ---- Streaming ----------------------------------------------------------------------------

std::int32_t ReadInPlace(fstorage_stream* stream, void* buffer, std::int32_t count)
{
    fstorage_section* section = stream->section;
    if (count < 0 || section->stream_position > section->size)
        return -1;
    // A read is cut to what is left: with size 10 and position 8, asking for 5 gives 2, and the
    // next call gives 0 as the end mark. A negative count or a position past the end gives -1.
    const std::uint32_t left = section->size - section->stream_position;
    const std::uint32_t taken = static_cast<std::uint32_t>(count) < left ? static_cast<std::uint32_t>(count) : left;
    if (taken > 0)
        std::memcpy(buffer, section->data + section->stream_position, taken);
    section->stream_position += taken;
    return static_cast<std::int32_t>(taken);
}

// Reads piece by piece from the file without loading the section, so edits held in memory are not
// seen. The limit is therefore `length`, the size in the file.
std::int32_t ReadFromFile(fstorage_stream* stream, void* buffer, std::int32_t count)
{
    fstorage_section* section = stream->section;
    fstorage_storage* root = RootOf(section->storage);
    if (count < 0 || section->stream_position > section->length)
        return -1;
    const std::uint32_t left = section->length - section->stream_position;
    const std::uint32_t wanted = static_cast<std::uint32_t>(count) < left ? static_cast<std::uint32_t>(count) : left;
    // At the end of the section 0 is returned without taking the lock.
    if (wanted == 0)
        return 0;
    if (zaf_mutex_lock(root->mutex, kLoadWaitMs) != ZAF_MUTEX_ACQUIRED)
        return -1;
    std::int32_t got = -1;
    // Seeks on each call, because other sections and clones move the same file position between
    // two reads.
    if (SeekTo(root->file, std::uint64_t{section->data_offset} + section->stream_position))
        got = ifile_read(root->file, buffer, static_cast<std::int32_t>(wanted));
    zaf_mutex_unlock(root->mutex);
    // Advances by what actually arrived, so after a short read the next call goes on at the right
    // byte; a failure leaves the position alone.
    if (got > 0)
        section->stream_position += static_cast<std::uint32_t>(got);
    return got;
}

// Streamed bytes collect in the section's memory and reach the file with a later save or
// fstorage_append. Either the whole piece is taken or -1 is returned.
std::int32_t WriteAppending(fstorage_stream* stream, const void* bytes, std::int32_t count)
{
    if (count < 0)
        return -1;
    return fstorage_section_append(stream->section, bytes, static_cast<std::uint32_t>(count)) == FSTORAGE_OK
               ? count
               : -1;
}

// Has nothing to do: each write has already put its bytes into the section.
std::int32_t FlushNothing(fstorage_stream*)
{
    return 0;
}

}  // namespace

// ---- Storage life -------------------------------------------------------------------------

fstorage_storage* fstorage_create(const ZafAllocator* allocator)
{
    if (!allocator)
        allocator = get_default_allocator();
    // Zeroed memory leaves `parent` null, so a new record is a root until fstorage_clone links it
    // to one.
    auto* storage = static_cast<fstorage_storage*>(zaf_allocator_calloc(allocator, sizeof(fstorage_storage)));
    if (!storage)
        return nullptr;
    // The allocator is copied into the record, and the mutex is created with that copy, so the
    // later frees do not need the caller's structure.
    storage->allocator = *allocator;
    storage->references = 1;
    storage->mutex = zaf_mutex_create(&storage->allocator);
    if (!storage->mutex) {
        zaf_allocator_free(allocator, storage);
        return nullptr;
    }
    return storage;
}

// Gives up one reference without saving: edits that should survive need a successful
// fstorage_close first. With two clones the root's count is 3, and whichever of the three goes
// last takes down the root and its file.
std::int32_t fstorage_release(fstorage_storage* storage)
{
    if (!storage)
        return FSTORAGE_OK;
    if (zaf_mutex_lock(storage->mutex, kReleaseWaitMs) != ZAF_MUTEX_ACQUIRED) {
        storage->last_error = FSTORAGE_ERROR_MUTEX_WAITING;
        return FSTORAGE_ERROR_MUTEX_WAITING;
    }
    if (!storage->parent) {
        // The root may be released before its clones. It then stays connected for them, and the
        // last clone to go destroys it.
        if (--storage->references > 0) {
            zaf_mutex_unlock(storage->mutex);
            return FSTORAGE_OK;
        }
        // Unlocked first, because destroying the record destroys this mutex as well.
        zaf_mutex_unlock(storage->mutex);
        DestroyRoot(storage);
        return FSTORAGE_OK;
    }
    // For a clone both mutexes are held, its own first and then the root's. If the second cannot
    // be had in time, nothing has been changed and the release can be tried again.
    fstorage_storage* root = storage->parent;
    if (zaf_mutex_lock(root->mutex, kReleaseWaitMs) != ZAF_MUTEX_ACQUIRED) {
        zaf_mutex_unlock(storage->mutex);
        storage->last_error = FSTORAGE_ERROR_MUTEX_WAITING;
        return FSTORAGE_ERROR_MUTEX_WAITING;
    }
    // Must happen while the root exists, since the clone's sections came from the root's
    // allocator.
    FreeSections(storage);
    // Decided under the root's mutex, so two clones released at the same time cannot both take
    // themselves for the last.
    const bool last = --root->references == 0;
    zaf_mutex_unlock(root->mutex);
    zaf_mutex_unlock(storage->mutex);
    DestroyRecord(storage);
    if (last)
        DestroyRoot(root);
    return FSTORAGE_OK;
}

// Makes a reader with its own section records, loaded buffers and stream positions over the root's
// file.
fstorage_storage* fstorage_clone(fstorage_storage* storage)
{
    if (!storage) {
        log_error("fstorage_clone: FSTORAGE_ERROR_INVALID_PARAMS");
        return nullptr;
    }
    // Cloning a clone goes back to the root: the sections are copied from there, and the result is
    // another child of the root, not of the clone.
    fstorage_storage* root = RootOf(storage);
    if (zaf_mutex_lock(root->mutex, kLoadWaitMs) != ZAF_MUTEX_ACQUIRED) {
        Fail(storage, FSTORAGE_ERROR_MUTEX_WAITING, "fstorage_clone: FSTORAGE_ERROR_MUTEX_WAITING");
        return nullptr;
    }
    fstorage_storage* clone = fstorage_create(&root->allocator);
    bool made = clone != nullptr;
    if (made && root->section_count > 0) {
        clone->sections = static_cast<fstorage_section**>(
            zaf_allocator_calloc(&root->allocator, std::size_t{root->section_count} * sizeof(fstorage_section*)));
        made = clone->sections != nullptr;
        for (std::uint32_t i = 0; made && i < root->section_count; ++i) {
            const fstorage_section* source = root->sections[i];
            if (!source)
                continue;
            auto* copy = static_cast<fstorage_section*>(zaf_allocator_malloc(&root->allocator, sizeof(fstorage_section)));
            if (!copy) {
                made = false;
                break;
            }
            *copy = *source;
            // The copy must name the clone as its storage, so that errors land there and edits are
            // refused.
            copy->storage = clone;
            copy->stream_position = 0;
            // The root may free or move a buffer of its own: the clone reads its own copy.
            if (source->flags & FSTORAGE_SECTION_OWNED) {
                // With its data cleared, the clone reads the section from the file on first use,
                // so edits the root has not saved are not visible to it. Blocks that are not owned
                // stay shared by pointer.
                copy->data = nullptr;
                copy->size = 0;
            }
            copy->capacity = 0;
            copy->flags &= ~FSTORAGE_SECTION_OWNED;
            clone->sections[i] = copy;
            clone->section_count = i + 1;
        }
    }
    if (!made) {
        // No parent is linked and no reference counted yet, so the half-made clone is taken apart
        // with its own copy of the allocator and the root is left as it was.
        if (clone) {
            FreeSections(clone);
            DestroyRecord(clone);
        }
        zaf_mutex_unlock(root->mutex);
        Fail(storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_clone: FSTORAGE_ERROR_NOMEMORY");
        return nullptr;
    }
    // Linked only when complete, together with the reference that keeps the root alive for as long
    // as the clone exists.
    clone->parent = root;
    clone->section_count = root->section_count;
    ++root->references;
    zaf_mutex_unlock(root->mutex);
    return clone;
}

std::int32_t fstorage_last_error(const fstorage_storage* storage)
{
    return storage ? storage->last_error : FSTORAGE_ERROR_INVALID_PARAMS;
}

const char* fstorage_code_text(std::int32_t code)
{
    // The two codes below FSTORAGE_ERROR_WRITE get the same unknown-error text that the table
    // holds for them.
    return code <= 0 && code >= FSTORAGE_ERROR_WRITE ? kCodes[-code].text : "unknown fstorage error";
}

const char* fstorage_error_text(const fstorage_storage* storage)
{
    return fstorage_code_text(fstorage_last_error(storage));
}

std::uint32_t fstorage_get_mode(const fstorage_storage* storage)
{
    // Clones are never connected themselves, so mode, path and sharing are asked of the root.
    return storage ? RootOf(storage)->mode : FSTORAGE_MODE_CLOSED;
}

const char* fstorage_get_path(const fstorage_storage* storage)
{
    return storage ? RootOf(storage)->path : nullptr;
}

bool fstorage_is_shared(const fstorage_storage* storage)
{
    return storage && RootOf(storage)->shared;
}

// ---- Connecting ---------------------------------------------------------------------------

std::int32_t fstorage_connect_file(fstorage_storage* storage, std::uint32_t mode, IFile* file,
                                   IFile* save_file, const std::uint32_t* expected_pid)
{
    if (!storage)
        return FSTORAGE_ERROR_INVALID_PARAMS;
    // A clone cannot be connected: it lives on the root's file, and a file of its own would be
    // ignored by loading.
    if (mode == FSTORAGE_MODE_CLOSED || mode > FSTORAGE_MODE_READ_WRITE || storage->parent)
        return Fail(storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_connect: FSTORAGE_ERROR_INVALID_MODE");
    if (!file || !ifile_is_open(file))
        return Fail(storage, FSTORAGE_ERROR_OPEN, "fstorage_connect: FSTORAGE_ERROR_OPEN");
    if (storage->file || storage->path) {
        // Clones read through this connection's file.
        if (storage->references > 1)
            return Fail(storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_connect: FSTORAGE_ERROR_INVALID_MODE");
        // Connecting again drops the old sections together with any unsaved edits. Save first if
        // they matter.
        Disconnect(storage);
    }
    FileHeader header;
    std::uint64_t file_size = 0;
    // An empty file is a valid new storage without sections. It takes the expected pid, or 0 if
    // none was given, and that goes into the header at the first save.
    if (ifile_is_empty(file)) {
        header.pid = expected_pid ? *expected_pid : 0;
    } else {
        // The position of the end serves as the file size, against which all offsets from the file
        // are checked.
        const std::int32_t end = ifile_seek(file, 0, SEEK_END);
        if (end < 0)
            return FailPassed(storage, FSTORAGE_ERROR_READ, "fstorage_connect", __LINE__);
        file_size = static_cast<std::uint64_t>(end);
        const std::int32_t read = ReadHeader(file, file_size, header);
        if (read != FSTORAGE_OK)
            return FailPassed(storage, read, "fstorage_connect", __LINE__);
        // An expected pid of 0 accepts a file with any pid, while another value must match. A null
        // pointer means no check, and the pid read from the file is kept.
        if (expected_pid) {
            if (*expected_pid != 0 && *expected_pid != header.pid)
                return Fail(storage, FSTORAGE_ERROR_INVALID_VERS, "fstorage_connect: FSTORAGE_ERROR_INVALID_VERS");
            header.pid = *expected_pid;
        }
    }
    // Set before the table is read, because ReadTable reads through storage->file.
    storage->file = file;
    storage->save_file = save_file;
    storage->mode = mode;
    storage->pid = header.pid;
    if (header.count == 0)
        return FSTORAGE_OK;
    const std::int32_t result = ReadTable(storage, header, file_size);
    if (result != FSTORAGE_OK) {
        // The file is forgotten but not closed: until the connection succeeds it belongs to the
        // caller, and fstorage_connect deletes it after a failure. Deleting it here would free it
        // twice.
        FreeSections(storage);
        storage->file = nullptr;
        storage->save_file = nullptr;
        storage->mode = FSTORAGE_MODE_CLOSED;
        storage->pid = 0;
    }
    return result;
}

std::int32_t fstorage_connect(fstorage_storage* storage, const char* path, std::uint32_t open_flags,
                              std::uint32_t creation_mode, std::uint32_t mode,
                              const std::uint32_t* expected_pid)
{
    if (!storage || !path)
        return Fail(storage, FSTORAGE_ERROR_INVALID_PARAMS, "fstorage_connect: FSTORAGE_ERROR_INVALID_PARAMS");
    SimpleFile* file = ifile_new_simple(&storage->allocator);
    if (ifile_open(file, path, static_cast<std::int32_t>(open_flags), static_cast<std::int32_t>(creation_mode)) != 0 ||
        fstorage_connect_file(storage, mode, file, nullptr, expected_pid) != FSTORAGE_OK) {
        // Opening and connecting fail alike from here: the file is deleted, and the more exact
        // error that connecting recorded is replaced by FSTORAGE_ERROR_OPEN. The log still has the
        // first one.
        ifile_delete(&storage->allocator, file);
        return Fail(storage, FSTORAGE_ERROR_OPEN, "fstorage_connect: FSTORAGE_ERROR_OPEN");
    }
    // Ownership passes only after success, so that Disconnect, also the one just below, deletes
    // the file.
    storage->owns_file = 1;
    storage->open_flags = open_flags;
    storage->creation_mode = creation_mode;
    // The path does more than inform: its presence makes Save write through a temporary file, and
    // it is used to open the file again afterwards.
    storage->path = zaf_allocator_strdup_opt(&storage->allocator, path);
    if (!storage->path) {
        Disconnect(storage);
        return Fail(storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_connect: FSTORAGE_ERROR_NOMEMORY");
    }
    return FSTORAGE_OK;
}

std::int32_t fstorage_connect_shared(fstorage_storage* storage, const char* path,
                                     const std::uint32_t* expected_pid)
{
    if (!storage || !path)
        return Fail(storage, FSTORAGE_ERROR_INVALID_PARAMS, "fstorage_connect_shared: FSTORAGE_ERROR_INVALID_PARAMS");
    struct stat status {};
    if (::stat(path, &status) != 0)
        return Fail(storage, FSTORAGE_ERROR_READ, "fstorage_connect_shared: FSTORAGE_ERROR_READ");
    if (storage->parent)
        return Fail(storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_connect_shared: FSTORAGE_ERROR_INVALID_MODE");
    MemMapFile* file = ifile_new_mem_map(&storage->allocator);
    // Sections are served from the mapping: without one nothing can be served.
    if (ifile_open(file, path, O_RDONLY, 0644) != 0 || (!file->GetMap() && !ifile_is_empty(file))) {
        ifile_delete(&storage->allocator, file);
        return Fail(storage, FSTORAGE_ERROR_READ, "fstorage_connect_shared: FSTORAGE_ERROR_READ");
    }
    // Connected for reading only, so edits are refused and closing never tries to save into the
    // mapping.
    const std::int32_t result = fstorage_connect_file(storage, FSTORAGE_MODE_READ, file, nullptr, expected_pid);
    if (result != FSTORAGE_OK) {
        ifile_delete(&storage->allocator, file);
        return Fail(storage, result, "fstorage_connect_shared: sub_error_code");
    }
    // From now on loading points sections into the mapping and does not allocate. It is set after
    // connecting, because connecting again clears it through Disconnect.
    storage->shared = 1;
    storage->owns_file = 1;
    storage->path = zaf_allocator_strdup_opt(&storage->allocator, path);
    if (!storage->path) {
        Disconnect(storage);
        return Fail(storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_connect_shared: FSTORAGE_ERROR_NOMEMORY");
    }
    return FSTORAGE_OK;
}

std::int32_t fstorage_connect_memory(fstorage_storage* storage, void* block, std::uint32_t size,
                                     std::uint32_t open_flags, std::uint32_t creation_mode,
                                     std::uint32_t mode, const std::uint32_t* expected_pid)
{
    if (!storage || size > kInt32Max)
        return Fail(storage, FSTORAGE_ERROR_INVALID_PARAMS, "fstorage_connect_memory: FSTORAGE_ERROR_INVALID_PARAMS");
    MemBuffer* buffer = ifile_new_mem_buffer(&storage->allocator, block, static_cast<std::int32_t>(size));
    // The outcome is judged by whether the buffer is open afterwards, not by the returned value.
    ifile_open(buffer, nullptr, static_cast<std::int32_t>(open_flags), static_cast<std::int32_t>(creation_mode));
    if (!ifile_is_open(buffer) ||
        fstorage_connect_file(storage, mode, buffer, nullptr, expected_pid) != FSTORAGE_OK) {
        ifile_delete(&storage->allocator, buffer);
        return Fail(storage, FSTORAGE_ERROR_OPEN, "fstorage_connect_memory: FSTORAGE_ERROR_OPEN");
    }
    // No path is set, so a save writes straight into the buffer and not through a temporary file.
    storage->owns_file = 1;
    return FSTORAGE_OK;
}

std::int32_t fstorage_connect_memory_shared(fstorage_storage* storage, void* block,
                                            std::uint32_t size, const std::uint32_t* expected_pid)
{
    // Tested here so that a clone gets the mode error; fstorage_connect_memory would report it as
    // FSTORAGE_ERROR_OPEN.
    if (storage && storage->parent)
        return Fail(storage, FSTORAGE_ERROR_INVALID_MODE,
                    "fstorage_connect_memory_shared: FSTORAGE_ERROR_INVALID_MODE");
    const std::int32_t result =
        fstorage_connect_memory(storage, block, size, 0, 0644, FSTORAGE_MODE_READ, expected_pid);
    if (result != FSTORAGE_OK)
        return Fail(storage, result, "fstorage_connect_memory_shared: sub_error_code");
    // Makes loading serve sections in place from the buffer. The storage is read-only, so no edit
    // can reach those bytes.
    storage->shared = 1;
    return FSTORAGE_OK;
}

// ---- Sections -----------------------------------------------------------------------------

fstorage_section* fstorage_find_section(fstorage_storage* storage, std::uint32_t id)
{
    if (!storage)
        return nullptr;
    // The root's mode counts, since a clone's own is never set.
    if (RootOf(storage)->mode == FSTORAGE_MODE_CLOSED) {
        storage->last_error = FSTORAGE_ERROR_INVALID_MODE;
        return nullptr;
    }
    fstorage_section* section = FindOwn(storage, id);
    // A missing section is recorded but not logged, because fstorage_get_section searches first as
    // its normal course.
    if (!section)
        storage->last_error = FSTORAGE_ERROR_NOSECTION;
    return section;
}

fstorage_section* fstorage_section_create(fstorage_storage* storage, std::uint32_t id)
{
    if (!storage || storage->parent || storage->mode != FSTORAGE_MODE_READ_WRITE) {
        Fail(storage, FSTORAGE_ERROR_INVALID_PARAMS, "fstorage_section_create: out: NULL (invalid params)");
        return nullptr;
    }
    // An id that exists gives null without changing the last error, so this case cannot be told
    // apart by it; use fstorage_get_section to get the existing section.
    if (FindOwn(storage, id)) {
        log_flood("fstorage_section_create: out: NULL (section already exist)");
        return nullptr;
    }
    const ZafAllocator* allocator = &storage->allocator;
    auto* section = static_cast<fstorage_section*>(zaf_allocator_calloc(allocator, sizeof(fstorage_section)));
    // The section is allocated before the list grows, and the list is replaced only when both
    // succeeded. If growing fails, the old block is still the storage's list.
    auto* sections = section ? static_cast<fstorage_section**>(zaf_allocator_realloc(
                                   allocator, storage->sections,
                                   (std::size_t{storage->section_count} + 1) * sizeof(fstorage_section*)))
                             : nullptr;
    if (!sections) {
        zaf_allocator_free(allocator, section);
        storage->last_error = FSTORAGE_ERROR_NOMEMORY;
        return nullptr;
    }
    // Keeps PlanLayout from taking the section as unchanged while it has no data, so that at least
    // its header is written.
    section->flags = FSTORAGE_SECTION_NEW;
    section->id = id;
    section->storage = storage;
    storage->sections = sections;
    // New sections go to the end, which leaves the offsets of those in the file alone; FitsInPlace
    // relies on this order.
    storage->sections[storage->section_count++] = section;
    return section;
}

fstorage_section* fstorage_get_section(fstorage_storage* storage, std::uint32_t id)
{
    // Id 0 is refused here, although fstorage_section_create does not test for it.
    if (!storage || id == 0)
        return nullptr;
    if (fstorage_section* found = fstorage_find_section(storage, id))
        return found;
    // In a storage that cannot be edited this fails, and FSTORAGE_ERROR_INVALID_PARAMS replaces
    // the missing-section error left by the search.
    return fstorage_section_create(storage, id);
}

fstorage_section* fstorage_get_section_sized(fstorage_storage* storage, std::uint32_t id,
                                             std::uint32_t capacity)
{
    fstorage_section* section = fstorage_get_section(storage, id);
    // A null result does not undo the creation: a section made by this call stays in the list.
    if (section && fstorage_section_reserve(section, capacity) != FSTORAGE_OK)
        return nullptr;
    return section;
}

// Frees the section at once, so pointers to it or to its data are invalid afterwards. The file
// itself changes with the next save.
std::int32_t fstorage_remove_section(fstorage_storage* storage, std::uint32_t id)
{
    if (!storage)
        return Fail(nullptr, FSTORAGE_ERROR_INVALID_PARAMS, "fstorage_remove_section: FSTORAGE_ERROR_INVALID_PARAMS");
    if (storage->parent || storage->mode != FSTORAGE_MODE_READ_WRITE)
        return Fail(storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_remove_section: FSTORAGE_ERROR_INVALID_MODE");
    std::uint32_t index = 0;
    while (index < storage->section_count && !(storage->sections[index] && storage->sections[index]->id == id))
        ++index;
    if (index == storage->section_count)
        return Fail(storage, FSTORAGE_ERROR_NOSECTION, "fstorage_remove_section: FSTORAGE_ERROR_NOSECTION");
    fstorage_section* section = storage->sections[index];
    FreeSectionData(storage, section);
    zaf_allocator_free(&storage->allocator, section);
    // Closes the gap and keeps the order, on which the planned offsets and fstorage_next_section
    // depend.
    for (std::uint32_t i = index + 1; i < storage->section_count; ++i)
        storage->sections[i - 1] = storage->sections[i];
    // The list is freed outright at zero, which avoids a realloc to size 0.
    if (--storage->section_count == 0) {
        zaf_allocator_free(&storage->allocator, storage->sections);
        storage->sections = nullptr;
    } else if (auto* shrunk = static_cast<fstorage_section**>(zaf_allocator_realloc(
                   &storage->allocator, storage->sections, std::size_t{storage->section_count} * sizeof(fstorage_section*)))) {
        // A failed shrink keeps the larger block, which still holds every entry.
        storage->sections = shrunk;
    }
    // No remaining section may show a change, so this mark is what makes the next save write, and
    // for a storage with a path it makes that save use a new file.
    storage->layout_changed = 1;
    return FSTORAGE_OK;
}

fstorage_section* fstorage_first_section(fstorage_storage* storage)
{
    if (!storage)
        return nullptr;
    if (RootOf(storage)->mode == FSTORAGE_MODE_CLOSED) {
        storage->last_error = FSTORAGE_ERROR_INVALID_MODE;
        return nullptr;
    }
    return storage->section_count > 0 ? storage->sections[0] : nullptr;
}

// Finds the section by its address and returns the one after it, or null for the last. Since the
// search needs the record, fetch the next section before removing the current one. A full walk
// takes time that grows with the square of the count.
fstorage_section* fstorage_next_section(const fstorage_section* section)
{
    if (!section)
        return nullptr;
    const fstorage_storage* storage = section->storage;
    // Written as i + 1 < count, so that a count of 0 does not wrap as count - 1 would.
    for (std::uint32_t i = 0; i + 1 < storage->section_count; ++i) {
        if (storage->sections[i] == section)
            return storage->sections[i + 1];
    }
    return nullptr;
}

std::int32_t fstorage_load_section(fstorage_storage* storage, std::uint32_t id)
{
    if (!storage)
        return FSTORAGE_ERROR_INVALID_PARAMS;
    if (id == 0)
        return FailAt(storage, FSTORAGE_ERROR_INVALID_PARAMS, "fstorage_load_section", __LINE__);
    if (RootOf(storage)->mode == FSTORAGE_MODE_CLOSED)
        return FailAt(storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_load_section", __LINE__);
    fstorage_section* section = FindOwn(storage, id);
    if (!section)
        return FailAt(storage, FSTORAGE_ERROR_NOSECTION, "fstorage_load_section", __LINE__);
    return LoadSection(storage, section);
}

std::int32_t fstorage_section_load(fstorage_section* section)
{
    if (!section)
        return FSTORAGE_ERROR_INVALID_PARAMS;
    if (RootOf(section->storage)->mode == FSTORAGE_MODE_CLOSED)
        return FailAt(section->storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_load_section", __LINE__);
    return LoadSection(section->storage, section);
}

// Stops at the first failure; sections loaded before it stay in memory.
std::int32_t fstorage_load_sections(fstorage_storage* storage)
{
    if (!storage)
        return FSTORAGE_ERROR_INVALID_PARAMS;
    for (std::uint32_t i = 0; i < storage->section_count; ++i) {
        const std::int32_t result = fstorage_section_load(storage->sections[i]);
        if (result != FSTORAGE_OK) {
            log_error("%s, load section error:%d(%s)", "fstorage_load_sections", storage->last_error,
                      fstorage_error_text(storage));
            return result;
        }
    }
    return FSTORAGE_OK;
}

// Loads on demand. The pointer lasts until an edit moves or drops the buffer, or a save writes the
// section and frees it.
std::uint8_t* fstorage_section_data(fstorage_section* section)
{
    if (!section || fstorage_section_load(section) != FSTORAGE_OK)
        return nullptr;
    return section->data;
}

std::uint32_t fstorage_section_size(const fstorage_section* section)
{
    if (!section)
        return 0;
    // A section that is not loaded has size 0, so the length in the file answers and no load is
    // needed to ask for the size.
    return section->size != 0 ? section->size : section->length;
}

std::uint8_t* fstorage_section_ptr(fstorage_section* section, std::uint32_t offset, std::uint32_t length)
{
    std::uint8_t* data = fstorage_section_data(section);
    // Added in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 and pass in 32 bits.
    // A range that ends exactly at the size is accepted.
    if (!data || std::uint64_t{offset} + length > section->size)
        return nullptr;
    return data + offset;
}

// Makes the section use the caller's block without copying it. The block must stay valid until the
// section gets other data, is written to its own file or goes away with the storage.
std::int32_t fstorage_section_set_data(fstorage_section* section, void* block, std::uint32_t size)
{
    const std::int32_t refused = StartEdit(section, block, size, "fstorage_section_set_data", false);
    if (refused != FSTORAGE_OK)
        return refused;
    // Frees an owned buffer and clears the owned flag in the same step, so the caller's block is
    // never freed by the storage.
    FreeSectionData(section->storage, section);
    section->data = static_cast<std::uint8_t*>(block);
    section->size = size;
    // Without this the next plan could take the section for unchanged and skip it.
    section->flags &= ~FSTORAGE_SECTION_WRITTEN;
    return FSTORAGE_OK;
}

std::int32_t fstorage_section_reserve(fstorage_section* section, std::uint32_t capacity)
{
    const std::int32_t refused = StartEdit(section, nullptr, 0, "fstorage_section_reserve", false);
    if (refused != FSTORAGE_OK)
        return refused;
    // Only a block from the storage's allocator may be given to realloc, so one set by the caller
    // is refused here. fstorage_section_write avoids this by having StartEdit drop it first.
    if (section->data && !(section->flags & FSTORAGE_SECTION_OWNED))
        return Fail(section->storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_section_reserve: FSTORAGE_ERROR_INVALID_MODE");
    // Asks for at least one byte, so a capacity of 0 still gives a block and null can only mean
    // that memory ran out.
    auto* data = static_cast<std::uint8_t*>(
        zaf_allocator_realloc(AllocatorOf(section->storage), section->data, capacity ? capacity : 1));
    if (!data) {
        section->size = 0;
        section->capacity = 0;
        return Fail(section->storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_section_reserve: FSTORAGE_ERROR_NOMEMORY");
    }
    section->data = data;
    section->capacity = capacity;
    // Reserving less than the section holds cuts it: size 10 with capacity 4 leaves 4 bytes.
    if (section->size > capacity)
        section->size = capacity;
    section->flags = (section->flags | FSTORAGE_SECTION_OWNED) & ~FSTORAGE_SECTION_WRITTEN;
    return FSTORAGE_OK;
}

// Adds behind what the section holds in memory, not behind what is in the file: one that is not
// loaded has size 0 and starts anew. Load it first to extend its stored contents.
std::int32_t fstorage_section_append(fstorage_section* section, const void* bytes, std::uint32_t length)
{
    const std::int32_t refused = StartEdit(section, bytes, length, "fstorage_section_append", true);
    if (refused != FSTORAGE_OK)
        return refused;
    // Summed in 64 bits and held to the signed maximum, as both the file calls and the plan need.
    const std::uint64_t needed = std::uint64_t{section->size} + length;
    if (needed > kInt32Max)
        return Fail(section->storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_section_append: FSTORAGE_ERROR_NOMEMORY");
    if (!section->data || section->capacity < needed) {
        // Doubling keeps many small appends from copying the whole buffer each time: a full buffer
        // of 100 that gets 10 more bytes grows to 10 + 2 * 100 = 210, where 110 would do.
        std::uint64_t capacity = std::uint64_t{length} + 2 * std::uint64_t{section->capacity};
        if (capacity < needed)
            capacity = needed;
        // Capping cannot make the block too small, as `needed` has already passed the same limit.
        if (capacity > kInt32Max)
            capacity = kInt32Max;
        auto* data = static_cast<std::uint8_t*>(zaf_allocator_realloc(
            AllocatorOf(section->storage), section->data, capacity ? static_cast<std::size_t>(capacity) : 1));
        // The old buffer stays attached with its size, so a failed append loses nothing.
        if (!data)
            return Fail(section->storage, FSTORAGE_ERROR_NOMEMORY, "fstorage_section_append: FSTORAGE_ERROR_NOMEMORY");
        section->data = data;
        section->capacity = static_cast<std::uint32_t>(capacity);
        section->flags |= FSTORAGE_SECTION_OWNED;
    }
    if (length > 0)
        std::memcpy(section->data + section->size, bytes, length);
    section->size += length;
    section->flags &= ~FSTORAGE_SECTION_WRITTEN;
    return FSTORAGE_OK;
}

std::int32_t fstorage_section_write(fstorage_section* section, const void* bytes, std::uint32_t length)
{
    const std::int32_t refused = StartEdit(section, bytes, length, "fstorage_section_write", true);
    if (refused != FSTORAGE_OK)
        return refused;
    // Reserves exactly the new length and clears the written mark, so that the next save includes
    // the section.
    const std::int32_t reserved = fstorage_section_reserve(section, length);
    if (reserved != FSTORAGE_OK)
        return reserved;
    if (length > 0)
        std::memcpy(section->data, bytes, length);
    // Set last, because reserving only ever lowers the size; a section that grows from 4 to 10
    // bytes would otherwise stay at 4.
    section->size = length;
    return FSTORAGE_OK;
}

std::uint32_t fstorage_section_id(const fstorage_section* section)
{
    return section ? section->id : 0;
}

fstorage_storage* fstorage_section_storage(const fstorage_section* section)
{
    return section ? section->storage : nullptr;
}

std::uint32_t fstorage_section_offset(const fstorage_section* section)
{
    // The offset of the data in the storage's file. It is 0 for a section that has not been
    // written yet, and a save can change it.
    return section ? section->data_offset : 0;
}

// ---- Writing back -------------------------------------------------------------------------

std::int32_t fstorage_append(fstorage_storage* storage)
{
    if (!storage)
        return FSTORAGE_ERROR_INVALID_PARAMS;
    // A clone may ask for this too; what gets written is the root's sections.
    fstorage_storage* root = RootOf(storage);
    if (root->mode != FSTORAGE_MODE_READ_WRITE)
        return FailAt(storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_append", __LINE__);
    IFile* target = root->save_file ? root->save_file : root->file;
    if (!target || !ifile_is_open(target))
        return FailAt(storage, FSTORAGE_ERROR_WRITE, "fstorage_append", __LINE__);
    // Writes directly into the target, with no temporary file and without emptying it first.
    // Sections already in place are skipped, but header and table are written even when nothing
    // changed.
    const std::int32_t result = WriteInto(root, target, false, false);
    if (result != FSTORAGE_OK)
        storage->last_error = result;
    return result;
}

// Saves and reports whether that worked. While a reference is held the file stays connected, so
// sections can still be loaded; fstorage_release lets go of it.
std::int32_t fstorage_close(fstorage_storage* storage)
{
    if (!storage)
        return FailAt(nullptr, FSTORAGE_ERROR_INVALID_PARAMS, "fstorage_close", __LINE__);
    fstorage_storage* root = RootOf(storage);
    // A storage opened for reading has nothing to save and goes straight on.
    if (root->mode == FSTORAGE_MODE_READ_WRITE && root->file) {
        // Done before the mutex is taken below, because loading sections during the save locks it
        // on its own.
        const std::int32_t saved = Save(root);
        if (saved != FSTORAGE_OK)
            return FailPassed(storage, saved, "fstorage_close", __LINE__);
    }
    if (zaf_mutex_lock(root->mutex, kCloseWaitMs) != ZAF_MUTEX_ACQUIRED)
        return Fail(storage, FSTORAGE_ERROR_WRITE, "fstorage_close: FSTORAGE_ERROR_WRITE");
    if (root->references == 0 && root->file)
        DropFile(root);
    zaf_mutex_unlock(root->mutex);
    return FSTORAGE_OK;
}

std::int32_t fstorage_purge(fstorage_storage* storage)
{
    if (!storage)
        return Fail(nullptr, FSTORAGE_ERROR_INVALID_PARAMS, "fstorage_purge: FSTORAGE_ERROR_INVALID_PARAMS");
    fstorage_storage* root = RootOf(storage);
    if (root->references == 0 && root->file)
        DropFile(root);
    return FSTORAGE_OK;
}

// ---- Streaming ----------------------------------------------------------------------------

std::int32_t fstorage_section_stream(fstorage_section* section, fstorage_stream_ops* ops)
{
    if (!section)
        return FSTORAGE_ERROR_INVALID_PARAMS;
    if (!ops)
        return FSTORAGE_OK;
    fstorage_storage* storage = section->storage;
    fstorage_storage* root = RootOf(storage);
    fstorage_stream stream{section, nullptr, nullptr, nullptr};
    if (ops->reader) {
        // The kind of storage picks the read function: in place for shared data, otherwise from
        // the file in pieces, which spares loading a large section.
        if (root->shared) {
            const std::int32_t loaded = LoadSection(storage, section);
            if (loaded != FSTORAGE_OK)
                return FailAt(storage, loaded, "fstorage_section_stream", __LINE__);
            section->size = section->length;
            stream.read = ReadInPlace;
        } else {
            if (!root->file)
                return FailAt(storage, FSTORAGE_ERROR_INVALID_MODE, "fstorage_section_stream", __LINE__);
            // Finds an offset that cannot be reached before the reader starts; ReadFromFile seeks
            // again for each piece.
            if (!SeekTo(root->file, section->data_offset))
                return FailAt(storage, FSTORAGE_ERROR_READ, "fstorage_section_stream", __LINE__);
            stream.read = ReadFromFile;
        }
        // The position is kept in the section and not in the stream, so each run starts at the
        // beginning and a section can serve one reader at a time. Clones have positions of their
        // own.
        section->stream_position = 0;
        const std::int32_t result = ops->reader(ops, &stream);
        // Any nonzero result of the reader becomes the storage's last error and ends the run, so
        // neither the writer nor `complete` is called.
        if (result != 0)
            return FailAt(storage, result, "fstorage_section_stream", __LINE__);
    }
    if (ops->writer) {
        // The writer gets no read function; it must take what it needs during the reader's turn.
        stream.read = nullptr;
        // Each piece goes through the checks of fstorage_section_append, so on a clone or a
        // read-only storage the first write already returns -1.
        stream.write = WriteAppending;
        stream.flush = FlushNothing;
        const std::int32_t result = ops->writer(ops, &stream);
        if (result != 0)
            return FailAt(storage, result, "fstorage_section_stream", __LINE__);
    }
    // Reached only when the callbacks before it succeeded, so it must not be relied on for
    // cleaning up after a failure.
    if (ops->complete)
        ops->complete(ops, &stream);
    return FSTORAGE_OK;
}
