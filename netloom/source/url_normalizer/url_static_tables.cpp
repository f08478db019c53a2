/*
 * Builds the four objects that the normaliser reads through global pointers, and frees them when
 * the module goes. InitStaticTables makes them in local owners first, then registers
 * FreeStaticTables, and hands them to the globals last, so a throw on the way frees what was built
 * and leaves the pointers null. A non-null ModuleLocale marks the work as finished. AllocBlock
 * takes the two ASCII tables from malloc here, which is why they are released with free.
 */
#include "netloom/source/url_normalizer/url_static_tables.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "netloom/source/url_normalizer/case_map_table.h"
#include "orx/vector.h"

namespace UrlNorm {
namespace {

constexpr std::uint32_t kAsciiTableSize = 128;
// Lies above 15, so that one comparison with 15 tells digits from the rest.
constexpr unsigned char kNotAHexDigit = 127;

struct FreeBlock {
    void operator()(unsigned char* block) const { std::free(block); }
};
using TableBlock = std::unique_ptr<unsigned char, FreeBlock>;

TableBlock NewAsciiTable()
{
    return TableBlock(static_cast<unsigned char*>(AllocBlock(nullptr, kAsciiTableSize)));
}

void FreeStaticTables()
{
    delete CaseMapTable;
    CaseMapTable = nullptr;
    std::free(const_cast<unsigned char*>(HexDigitTable));
    HexDigitTable = nullptr;
    std::free(const_cast<unsigned char*>(AsciiLowerTable));
    AsciiLowerTable = nullptr;
    delete ModuleLocale;
    ModuleLocale = nullptr;
}

}  // namespace

// Constant-initialised: null is in place before dynamic initialisers run and cannot overwrite what
// InitStaticTables stored.
const std::locale* ModuleLocale = nullptr;
const unsigned char* AsciiLowerTable = nullptr;
const unsigned char* HexDigitTable = nullptr;
const orx::vector_t<std::uint32_t>* CaseMapTable = nullptr;

void* AllocBlock(orx::IAllocator* allocator, std::uint32_t size)
{
    void* block = allocator ? allocator->Alloc(size) : std::malloc(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void InitStaticTables()
{
    if (ModuleLocale)
        return;
    auto locale = std::make_unique<const std::locale>(std::locale());
    TableBlock lower = NewAsciiTable();
    TableBlock hex = NewAsciiTable();
    for (std::uint32_t i = 0; i < kAsciiTableSize; ++i) {
        lower.get()[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
        hex.get()[i] = i >= '0' && i <= '9'   ? static_cast<unsigned char>(i - '0')
                       : i >= 'A' && i <= 'F' ? static_cast<unsigned char>(i - 'A' + 10)
                       : i >= 'a' && i <= 'f' ? static_cast<unsigned char>(i - 'a' + 10)
                                              : kNotAHexDigit;
    }
    auto case_map = std::make_unique<orx::vector_t<std::uint32_t>>();
    BuildCaseMapTable(*case_map, *locale);
    // In a module, atexit runs the function when the module is unloaded.
    if (std::atexit(&FreeStaticTables) != 0)
        throw std::bad_alloc();
    // Nothing from here on can throw, and the release of the pointers given up here is already
    // registered.
    ModuleLocale = locale.release();
    AsciiLowerTable = lower.release();
    HexDigitTable = hex.release();
    CaseMapTable = case_map.release();
}

}  // namespace UrlNorm
