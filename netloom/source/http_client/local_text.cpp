/*
 * Converts UTF-16 text to the locale's narrow encoding, turning a failed conversion into an
 * exception.
 */
#include "local_text.h"

#include <typeinfo>

#include "orx/text_conversion.h"

namespace netloom {

orx::string8_t ToLocalText(const orx::string_t& text)
{
    orx::string8_t local;
    if (orx::Failed(orx::text::Utf16ToLocal(text.begin(), text.end(), local, 0)))
        throw std::bad_cast();
    return local;
}

}  // namespace netloom
