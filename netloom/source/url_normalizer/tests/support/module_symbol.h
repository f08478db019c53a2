// What a module keeps to itself: the address, in this process, of a symbol that a loaded module
// does not export (its tables, its internal functions), read from the symbol table of the
// module's file. For tests that check a module's own state through the module that a host
// loaded, before an export leads to it.
#pragma once

#include <string>

namespace urlnorm_test {

// Null when the module at `path` is not loaded in this process or its file has no such symbol
// (`name` is the symbol as the linker sees it, mangled).
const void* ModuleSymbol(const std::string& path, const std::string& name);

}  // namespace urlnorm_test
