/*
 * Creates folders with their parents, joins paths, copies files and walks a folder tree into a
 * list of paths. Copying opens its target through a helper that creates the missing folder when
 * the first open fails. The list is built on the walk: each step reads one entry from the newest
 * open folder on a stack, then returns a file's path or pushes a subfolder. Inside the walk
 * failures travel as ZAFErrorException, and the list function turns them back into error codes. A
 * list must be freed with the allocator that built it.
 */
#include "ZUtils/fs_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ZUtils/zaf_error.h"
#include "ZUtils/zaf_log.h"

namespace {

constexpr mode_t kFolderMode = 0777;
constexpr std::size_t kCopyBlock = 512;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

void FreeText(const ZafAllocator* allocator, char* text)
{
    zaf_allocator_free(allocator, text);
}

struct TextFree {
    const ZafAllocator* allocator;
    void operator()(char* text) const { FreeText(allocator, text); }
};
using OwnedText = std::unique_ptr<char, TextFree>;

// The result of fclose is dropped here, so code that must know whether the last buffered bytes
// were written releases the file and closes it itself.
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileClose>;

// Looks at the folder only after a failed open, so the usual copy costs one call. Sets result to 0
// with an open file, or to the reason with a null one.
std::FILE* OpenTarget(const ZafAllocator* allocator, const char* target, int& result)
{
    result = 0;
    if (std::FILE* file = std::fopen(target, "w+"))
        return file;
    const char* last = nullptr;
    for (const char* c = target; *c; ++c) {
        if (IsSeparator(*c))
            last = c;
    }
    // For "out/a/b.txt" the last separator is at index 5 and the folder is "out/a". A target
    // without a separator, or with its only one in front as in "/b.txt", has no folder to create.
    if (last && last != target) {
        const std::size_t length = static_cast<std::size_t>(last - target);
        OwnedText folder(static_cast<char*>(zaf_allocator_malloc(allocator, length + 1)), TextFree{allocator});
        if (!folder) {
            result = ZAF_ERROR_NO_MEMORY;
            return nullptr;
        }
        std::memcpy(folder.get(), target, length);
        folder.get()[length] = '\0';
        if (::access(folder.get(), F_OK) != 0 && create_output_directory(allocator, folder.get()) == ZAF_OK) {
            if (std::FILE* file = std::fopen(target, "w+"))
                return file;
        }
    }
    result = ZAF_ERROR_WRITE;
    return nullptr;
}

}  // namespace

int create_output_directory(const ZafAllocator* allocator, const char* path)
{
    OwnedText copy(zaf_allocator_strdup(allocator, path), TextFree{allocator});
    if (!copy)
        return ZAF_ERROR_NO_MEMORY;
    char* text = copy.get();
    std::size_t length = std::strlen(text);
    if (length == 0)
        return ZAF_ERROR_WRITE;
    if (text[length - 1] == '/')
        text[--length] = '\0';
    if (length > 0 && ::mkdir(text, kFolderMode) == 0)
        return ZAF_OK;
    // Cuts the text at each separator and at its end: "a/b/c" gives "a", "a/b" and "a/b/c".
    // Starting at 1 keeps a leading '/' from being cut to an empty name. Failures such as an
    // existing part are passed over, and the stat after the loop gives the verdict.
    for (std::size_t i = 1; i <= length; ++i) {
        if (i < length && !IsSeparator(text[i]))
            continue;
        const char kept = text[i];
        text[i] = '\0';
        const int made = ::mkdir(text, kFolderMode);
        const int error = errno;
        text[i] = kept;
        // ENOENT here means that the part before this one could not be made, so going deeper is
        // pointless.
        if (made != 0 && error == ENOENT)
            return ZAF_ERROR_WRITE;
    }
    // A part that exists as a file stops the walk without ENOENT: the folder is still missing.
    struct stat status {};
    return ::stat(text, &status) == 0 && S_ISDIR(status.st_mode) ? ZAF_OK : ZAF_ERROR_WRITE;
}

void join_path(const char* folder, const char* name, TEString<char>& result)
{
    const char* first = folder ? folder : "";
    int code = result.Assign(first);
    const std::size_t length = std::strlen(first);
    if (code == ZAF_OK && length > 0 && !IsSeparator(first[length - 1]))
        code = result.Append("/", 1);
    if (code == ZAF_OK)
        code = result.Append(name ? name : "", -1);
    if (code != ZAF_OK)
        throw ZAFErrorException(code);
}

int copy_file(const ZafAllocator* allocator, const char* source, const char* target)
{
    log_info("Copying %s to %s", source, target);
    // The source is opened before the target: opening the target empties it, and a source that
    // cannot be opened must not cost the old file.
    OwnedFile in(std::fopen(source, "r"));
    if (!in) {
        log_error("Error opening file %s", source);
        return ZAF_ERROR_READ;
    }
    int result = 0;
    OwnedFile out(OpenTarget(allocator, target, result));
    if (!out) {
        if (result == ZAF_ERROR_NO_MEMORY)
            return result;
        log_error("Error opening file %s", target);
        return ZAF_ERROR_WRITE;
    }
    char block[kCopyBlock];
    for (;;) {
        // A file of 1300 bytes arrives as 512, 512 and 276, then 0. Only a count of 0 is examined:
        // a short block is written first, and the next read tells the end from an error.
        const std::size_t got = std::fread(block, 1, sizeof block, in.get());
        if (got == 0) {
            if (std::feof(in.get()))
                break;
            log_error("Error copying file %s", source);
            return ZAF_ERROR_READ;
        }
        if (std::fwrite(block, 1, got, out.get()) != got) {
            log_error("Error writing file %s", target);
            return ZAF_ERROR_WRITE;
        }
    }
    // Buffered bytes that cannot be written are a failed copy too.
    if (std::fclose(out.release()) != 0) {
        log_error("Error writing file %s", target);
        return ZAF_ERROR_WRITE;
    }
    return ZAF_OK;
}

// ---- DirectoryIterator ----------------------------------------------------------------------

// A folder on the walk's stack: its path and its open stream. Not in the anonymous namespace:
// the iterator's implementation, a class of the header, holds it.
struct DirStruct {
    explicit DirStruct(const ZafAllocator* allocator) : path(allocator) {}
    ~DirStruct()
    {
        if (stream)
            ::closedir(stream);
    }

    TEString<char> path;
    DIR* stream = nullptr;
};

namespace {

template <class T>
struct AllocatorDelete {
    const ZafAllocator* allocator;
    void operator()(T* object) const
    {
        object->~T();
        zaf_allocator_free(allocator, object);
    }
};

template <class T, class... Args>
std::shared_ptr<T> MakeShared(const ZafAllocator* allocator, Args&&... args)
{
    void* room = zaf_allocator_malloc(allocator, sizeof(T));
    if (!room)
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    T* object = nullptr;
    try {
        object = new (room) T(std::forward<Args>(args)...);
    } catch (...) {
        zaf_allocator_free(allocator, room);
        throw;
    }
    try {
        // If the control block cannot be allocated, shared_ptr itself calls the deleter on the
        // object before it throws; freeing it in the handler too would be a double free.
        return std::shared_ptr<T>(object, AllocatorDelete<T>{allocator});
    } catch (const std::bad_alloc&) {
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    }
}

std::shared_ptr<DirStruct> OpenFolder(const ZafAllocator* allocator, const char* path)
{
    std::shared_ptr<DirStruct> folder = MakeShared<DirStruct>(allocator, allocator);
    const int assigned = folder->path.Assign(path);
    if (assigned != ZAF_OK)
        throw ZAFErrorException(assigned);
    folder->stream = ::opendir(path);
    if (!folder->stream) {
        const int error = errno;
        log_error("Error opening directory %s , errno=(errno=%d) (%s)", path, error, std::strerror(error));
        throw ZAFErrorException(ZAF_ERROR_READ);
    }
    return folder;
}

}  // namespace

class DirectoryIterator::IteratorImpl {
public:
    explicit IteratorImpl(const ZafAllocator* allocator) : allocator_(allocator) {}

    // Newest folder last.
    std::vector<std::shared_ptr<DirStruct>> stack;
    const ZafAllocator* allocator_;
};

DirectoryIterator::DirectoryIterator(const ZafAllocator* allocator, const char* path)
    : allocator_(allocator)
{
    if (!allocator || !path)
        throw ZAFErrorException(ZAF_ERROR_INVALID_ARGUMENT);
    impl_ = MakeShared<IteratorImpl>(allocator, allocator);
    std::shared_ptr<DirStruct> first = OpenFolder(allocator, path);
    try {
        impl_->stack.push_back(std::move(first));
    } catch (const std::bad_alloc&) {
        throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
    }
}

// Each call resumes where the last stopped, since the open streams on the stack hold the position.
// With a folder "a" holding "b/y" and "x", and b read first, the calls give "a/b/y", then "a/x",
// then the empty string.
void DirectoryIterator::Next(TEString<char>& path)
{
    path.Assign(nullptr);
    TEString<char> candidate(allocator_);
    while (!impl_->stack.empty()) {
        DirStruct& folder = *impl_->stack.back();
        const dirent* entry = ::readdir(folder.stream);
        if (!entry) {
            impl_->stack.pop_back();
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        join_path(folder.path.c_str(), entry->d_name, candidate);
        struct stat status {};
        if (::stat(candidate.c_str(), &status) != 0)
            continue;
        if (!S_ISDIR(status.st_mode)) {
            const int assigned = path.Assign(candidate.c_str(), candidate.length());
            if (assigned != ZAF_OK)
                throw ZAFErrorException(assigned);
            return;
        }
        // stat has described the link's target, so only lstat can show that this folder was
        // reached through a link.
        struct stat link {};
        if (::lstat(candidate.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            continue;
        // If this throws, the stack is unchanged and the entry is already consumed: a caller that
        // catches the exception can call Next again and goes on with the following entry.
        std::shared_ptr<DirStruct> inner = OpenFolder(allocator_, candidate.c_str());
        try {
            impl_->stack.push_back(std::move(inner));
        } catch (const std::bad_alloc&) {
            throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
        }
    }
}

// ---- File lists -----------------------------------------------------------------------------

namespace {

bool EndsWith(const char* text, std::size_t length, const char* suffix)
{
    const std::size_t suffix_length = std::strlen(suffix);
    // The length test comes first, as the offset would wrap for a text shorter than the suffix.
    // "a/b.so" with ".so" compares 3 bytes from offset 3.
    return length >= suffix_length && std::memcmp(text + length - suffix_length, suffix, suffix_length) == 0;
}

}  // namespace

int get_directory_file_list(const ZafAllocator* allocator, const char* folder, std::uint32_t* count,
                            char*** list, const char* suffix, std::uint32_t maximum)
{
    if (!folder || !count || !list)
        return ZAF_ERROR_INVALID_ARGUMENT;
    *count = 0;
    *list = nullptr;
    const char* function = "get_directory_file_list";
    try {
        // A null allocator is caught by this constructor, which throws, and comes back as
        // ZAF_ERROR_INVALID_ARGUMENT.
        DirectoryIterator walk(allocator, folder);
        TEString<char> path(allocator);
        std::uint32_t room = 0;
        for (;;) {
            walk.Next(path);
            if (path.length() == 0)
                break;
            if (suffix && !EndsWith(path.c_str(), static_cast<std::size_t>(path.length()), suffix))
                continue;
            // Room for one more path and the terminating null pointer.
            if (*count + 1 >= room) {
                // The room goes 0, 8, 16, 32: with 7 paths stored, 7 + 1 >= 8 grows it to 16
                // before the eighth is added.
                const std::uint32_t grown = room == 0 ? 8 : room * 2;
                auto* larger = static_cast<char**>(
                    zaf_allocator_realloc(allocator, *list, std::size_t{grown} * sizeof(char*)));
                // *list is replaced only once the growth has succeeded, so the handlers below
                // still find the paths stored so far.
                if (!larger)
                    throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
                // New slots are zeroed so that the array ends in a null pointer at every moment,
                // even when the copy below fails; free_file_list depends on it.
                std::memset(larger + room, 0, std::size_t{grown - room} * sizeof(char*));
                *list = larger;
                room = grown;
            }
            (*list)[*count] = zaf_allocator_strdup(allocator, path.c_str());
            if (!(*list)[*count])
                throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
            ++*count;
            if (maximum > 0 && *count >= maximum)
                break;
        }
        return ZAF_OK;
    } catch (const ZAFErrorException& error) {
        log_error("%s(%s). Exception caught:%s(%d)", function, folder, error.GetErrorName(), error.code());
        free_file_list(allocator, list, count);
        return error.code();
    } catch (const std::exception& error) {
        log_error("%s(%s). Std Exception caught:%s", function, folder, error.what());
        free_file_list(allocator, list, count);
        return ZAF_ERROR_INTERNAL;
    } catch (...) {
        log_error("%s(%s). Unknown exception caught", function, folder);
        free_file_list(allocator, list, count);
        return ZAF_ERROR_INTERNAL;
    }
}

void free_file_list(const ZafAllocator* allocator, char*** list, std::uint32_t* count)
{
    if (!list || !*list)
        return;
    // Stops at the null pointer, not at the count, so an array without the terminator would be
    // read past its end.
    for (char** entry = *list; *entry; ++entry)
        zaf_allocator_free(allocator, *entry);
    zaf_allocator_free(allocator, *list);
    *list = nullptr;
    if (count)
        *count = 0;
}
