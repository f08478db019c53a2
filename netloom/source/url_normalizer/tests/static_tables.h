// The module's static tables for the tests of this program: built once, from a UTF-8 global
// locale, so that the case table lowers letters beyond ASCII.
#pragma once

#include <locale>

#include "netloom/source/url_normalizer/url_static_tables.h"

namespace urlnorm_test {

inline void UseStaticTables()
{
    if (UrlNorm::CaseMapTable)
        return;
    const std::locale previous = std::locale::global(std::locale("C.UTF-8"));
    UrlNorm::InitStaticTables();
    std::locale::global(previous);
}

}  // namespace urlnorm_test
