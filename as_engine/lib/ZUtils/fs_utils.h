// Small file-system functions of the engine library: output folders with their parents, path
// joining, file copies and a depth-first walk that lists every file below a folder. Results are
// the engine error codes (ZUtils/zaf_error.h).
#pragma once

#include <cstdint>
#include <dirent.h>
#include <memory>

#include "ZUtils/te_string.h"
#include "ZUtils/zaf_allocator.h"

// Creates the folder and its missing parents (mode 0777): 0 once the folder exists,
// ZAF_ERROR_NO_MEMORY, or ZAF_ERROR_WRITE (an empty path, or a folder that cannot be made).
int create_output_directory(const ZafAllocator* allocator, const char* path);
// folder + '/' + name; no '/' after an empty folder or one ending in '/' or '\'. Throws
// ZAFErrorException with the string's code.
void join_path(const char* folder, const char* name, TEString<char>& result);
// 0, ZAF_ERROR_NO_MEMORY, ZAF_ERROR_READ (source) or ZAF_ERROR_WRITE (target). A missing target
// folder is created.
int copy_file(const ZafAllocator* allocator, const char* source, const char* target);

// Walks a folder depth-first, files of a subfolder before the rest of the folder around it.
// Symbolic links to files are listed; entries whose status cannot be read (dangling links) and
// links to folders (which can form cycles) are passed over. Copies share the walk.
class DirectoryIterator {
public:
    // Throws ZAFErrorException: ZAF_ERROR_INVALID_ARGUMENT for a null argument, ZAF_ERROR_READ
    // when the folder cannot be opened.
    DirectoryIterator(const ZafAllocator* allocator, const char* path);
    virtual ~DirectoryIterator() = default;

    // The path of the next file, or the empty string once the walk is over. Throws
    // ZAFErrorException (ZAF_ERROR_READ) for a subfolder that cannot be opened.
    void Next(TEString<char>& path);

    class IteratorImpl;

private:
    const ZafAllocator* allocator_;
    std::shared_ptr<IteratorImpl> impl_;
};

// Every file below the folder (those ending in `suffix` when one is given, at most `maximum`
// when it is above 0) as a null-terminated array of copies, or a null list when there is none.
int get_directory_file_list(const ZafAllocator* allocator, const char* folder, std::uint32_t* count,
                            char*** list, const char* suffix, std::uint32_t maximum);
// Frees each string and the array; the list becomes null and the count 0.
void free_file_list(const ZafAllocator* allocator, char*** list, std::uint32_t* count);
