// Loads the network module after making a UTF-8 locale the process's global locale, as a host
// program may, and prints what the module's case table makes of each code point given:
//   urlnorm_case_table_probe <module> <hexadecimal code point>...
// one line "<code point> <lower-case form>" each, in hexadecimal. Exit code 0, or 1 when the
// locale, the module or its lookup is missing.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <stdexcept>

#include "module_symbol.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    try {
        std::locale::global(std::locale("C.UTF-8"));
    } catch (const std::runtime_error&) {
        std::fprintf(stderr, "no C.UTF-8 locale\n");
        return 1;
    }
    void* module = ::dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    using Lookup = std::uint32_t (*)(std::uint32_t);
    const void* lookup = urlnorm_test::ModuleSymbol(argv[1], "_ZN7UrlNorm16ToLowerCodePointEj");
    if (!lookup) {
        std::fprintf(stderr, "no ToLowerCodePoint in %s\n", argv[1]);
        return 1;
    }
    const auto lower = reinterpret_cast<Lookup>(const_cast<void*>(lookup));
    for (int i = 2; i < argc; ++i) {
        const auto c = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 16));
        std::printf("%X %X\n", static_cast<unsigned>(c), static_cast<unsigned>(lower(c)));
    }
    ::dlclose(module);
    return 0;
}
