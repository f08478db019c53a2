/*
 * Reads the kept names line by line in file order; a file that cannot be opened gives an empty
 * list.
 */
#include "libcrypto_names.h"

#include <fstream>

#include "test_paths.h"

namespace netloom_test {

std::vector<std::string> LibcryptoNamesKeptAsTestData()
{
    std::ifstream file(test_paths::kLibcryptoNames);
    std::vector<std::string> names;
    for (std::string name; std::getline(file, name);)
        names.push_back(name);
    return names;
}

}  // namespace netloom_test
