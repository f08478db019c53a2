// The names of the bound libraries' tables as the tests keep them (data/libcrypto_names.txt,
// 495 names, and data/libssl_names.txt, 70), in lookup order.
#pragma once

#include <string>
#include <vector>

namespace netloom_test {

std::vector<std::string> LibcryptoNamesKeptAsTestData();
std::vector<std::string> LibsslNamesKeptAsTestData();

}  // namespace netloom_test
