// The URL normaliser's tables of the module's static data: built once while the module loads,
// before any of its objects can be made, only read afterwards, and freed when the module is
// unloaded or the process ends.
#pragma once

#include <cstdint>
#include <locale>

#include "orx/iallocator.h"
#include "orx/vector_fwd.h"

namespace UrlNorm {

// A block of `size` bytes from `allocator`, or from malloc without one; a null block throws
// std::bad_alloc.
void* AllocBlock(orx::IAllocator* allocator, std::uint32_t size);

// A copy of the process's global locale as it was when the module loaded.
extern const std::locale* ModuleLocale;
// 128 entries: i + 32 for 'A' to 'Z', i for every other i.
extern const unsigned char* AsciiLowerTable;
// 128 entries: 0-9 for '0' to '9', 10-15 for 'A' to 'F' and 'a' to 'f', 127 for every other.
extern const unsigned char* HexDigitTable;
// kCaseMapEntries lower-case forms in the module locale (case_map_table.h).
extern const orx::vector_t<std::uint32_t>* CaseMapTable;

// Builds the locale copy and the tables and registers their destruction for the module's
// unloading or the process's end; a second call finds them built and does nothing. When memory
// runs out nothing is kept and std::bad_alloc passes: the tables stay null, and nothing that
// reads them may be made.
void InitStaticTables();

}  // namespace UrlNorm
