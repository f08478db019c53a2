/*
 * Finds the address of a symbol by adding the load bias that the dynamic loader reports for a
 * module to the value that the symbol table in the module's file gives. The loader is asked first,
 * which also settles whether the module is loaded; then the file is mapped and followed from the
 * ELF header to the section headers, to a symbol table and to its strings. Reads of the file go
 * through one bounds-checked accessor. The file at the path must still be the one that was loaded,
 * or bias and value do not belong together.
 */
#include "module_symbol.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace urlnorm_test {

namespace {

// The load bias of the module at `path`, if this process has it loaded.
bool LoadBiasOf(const std::string& path, ElfW(Addr)& bias)
{
    // RTLD_NOLOAD turns this into a question: null when the module is not loaded, otherwise a
    // handle that counts as one more reference and has to be closed.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    link_map* map = nullptr;
    // The link map belongs to the loader, so the bias is copied out of it before the handle is
    // closed.
    const bool found = ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map;
    if (found)
        bias = map->l_addr;
    // The caller's own handle keeps the module loaded.
    ::dlclose(handle);
    return found;
}

// The module's file, mapped for reading.
class MappedFile {
public:
    // Any failure leaves `data_` null, and At then answers null, so users need no separate check
    // that the mapping worked.
    explicit MappedFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat status {};
        // mmap refuses a length of zero, so an empty file counts as a failure here.
        if (::fstat(fd, &status) == 0 && status.st_size > 0) {
            void* bytes = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ,
                                 MAP_PRIVATE, fd, 0);
            if (bytes != MAP_FAILED) {
                data_ = static_cast<const char*>(bytes);
                size_ = static_cast<std::size_t>(status.st_size);
            }
        }
        ::close(fd);
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile()
    {
        if (data_)
            ::munmap(const_cast<char*>(data_), size_);
    }

    // `count` records of T at `offset`, or null when they do not lie inside the file.
    template <class T>
    const T* At(std::size_t offset, std::size_t count = 1) const
    {
        // Dividing the remaining bytes avoids a product that could overflow. With 100 bytes,
        // offset 40 and 24-byte records, 60 / 24 allows 2, so a count of 3 is refused. The offset
        // is compared first so that the subtraction cannot wrap.
        if (!data_ || offset > size_ || count > (size_ - offset) / sizeof(T))
            return nullptr;
        return reinterpret_cast<const T*>(data_ + offset);
    }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

const void* ModuleSymbol(const std::string& path, const std::string& name)
{
    ElfW(Addr) bias = 0;
    if (!LoadBiasOf(path, bias))
        return nullptr;
    const MappedFile file(path);
    const auto* header = file.At<ElfW(Ehdr)>(0);
    if (!header)
        return nullptr;
    const auto* sections = file.At<ElfW(Shdr)>(header->e_shoff, header->e_shnum);
    if (!sections)
        return nullptr;
    for (std::size_t i = 0; i < header->e_shnum; ++i) {
        const ElfW(Shdr)& table = sections[i];
        // For a symbol table sh_link is the index of the section with its names, so it is checked
        // before it is used as one.
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum)
            continue;
        const ElfW(Shdr)& strings = sections[table.sh_link];
        const std::size_t count = table.sh_size / sizeof(ElfW(Sym));
        const auto* symbols = file.At<ElfW(Sym)>(table.sh_offset, count);
        if (!symbols)
            return nullptr;
        for (std::size_t s = 0; s < count; ++s) {
            const std::size_t at = std::size_t{strings.sh_offset} + symbols[s].st_name;
            // The length takes in the terminator, so a search for "ab" does not match "abc". A
            // name too close to the end of the file to fit gives null and is passed over.
            const char* symbol_name = file.At<char>(at, name.size() + 1);
            // An undefined entry merely refers to a symbol of another module and has no address
            // here.
            if (symbol_name && symbols[s].st_shndx != SHN_UNDEF &&
                std::memcmp(symbol_name, name.c_str(), name.size() + 1) == 0)
                return reinterpret_cast<const void*>(bias + symbols[s].st_value);
        }
    }
    return nullptr;
}

}  // namespace urlnorm_test
