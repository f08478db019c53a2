// The 495 names of libcrypto's table as the tests keep them (data/libcrypto_names.txt), in
// lookup order.
#pragma once

#include <string>
#include <vector>

namespace netloom_test {

std::vector<std::string> LibcryptoNamesKeptAsTestData();

}  // namespace netloom_test
