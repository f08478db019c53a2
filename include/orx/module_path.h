// Where the module that holds a piece of code lies, as the dynamic loader knows it.
#pragma once

#include "orx/basic_string.h"
#include "orx/result_codes.h"

namespace orx {

// The file name that the dynamic loader reports (dladdr) for the module holding `address`:
// sOk with `path` set, or eNotFound with `path` unchanged when the loader knows no module for
// the address. The name is the one the module was opened by, so it holds a '/' whenever that
// did.
result_t GetModulePath(const void* address, string8_t& path);

}  // namespace orx
