/*
 * Serves both name lists through one line reader, which keeps the file's order and its blank
 * lines; a file that cannot be opened gives an empty list and no error.
 */
#include "library_names.h"

#include <fstream>

#include "test_paths.h"

namespace netloom_test {
namespace {

std::vector<std::string> NamesOf(const char* file_name)
{
    std::ifstream file(file_name);
    std::vector<std::string> names;
    for (std::string name; std::getline(file, name);)
        names.push_back(name);
    return names;
}

}  // namespace

std::vector<std::string> LibcryptoNamesKeptAsTestData()
{
    return NamesOf(test_paths::kLibcryptoNames);
}

std::vector<std::string> LibsslNamesKeptAsTestData()
{
    return NamesOf(test_paths::kLibsslNames);
}

}  // namespace netloom_test
