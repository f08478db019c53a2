// Marks the definitions of the C interface's functions as the library's exports; everything
// else of the library stays hidden.
#pragma once

#define ZAF_EXPORT extern "C" __attribute__((visibility("default")))
