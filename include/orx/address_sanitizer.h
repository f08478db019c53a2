// ORX_ADDRESS_SANITIZER is defined where the code is built with AddressSanitizer, which g++ and
// clang announce in different ways.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ORX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORX_ADDRESS_SANITIZER 1
#endif
#endif
