#include "path_text.h"

#include <new>

#include "orx/text_conversion.h"

namespace zaf_engine::loader {

orx::string8_t Utf8PathText(const char16_t* text)
{
    orx::string8_t utf8;
    if (!text)
        return utf8;
    const char16_t* end = text;
    while (*end)
        ++end;
    // Out of memory is the conversion's only failure.
    if (orx::Failed(orx::text::Utf16ToUtf8(text, end, utf8, 0)))
        throw std::bad_alloc();
    return utf8;
}

}  // namespace zaf_engine::loader
