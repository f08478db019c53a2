/*
 * Folds the MD5 digest of a byte range into a 64-bit key and finds such keys by binary search in
 * an ascending array.
 */
#include "um/url_key.h"

#include <algorithm>
#include <array>

#include "oem/helpers/qd_sdk/md5.h"

namespace um {
namespace {

std::uint64_t ReadLittleEndian64(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    // Going from the last byte down leaves bytes[0] lowest on any host: 90 01 50 98 3c d2 4f b0
    // becomes 0xb04fd23c98500190.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

UrlKey MakeUrlKey(const char* begin, const char* end) noexcept
{
    qd_sdk::Md5 md5;
    md5.Update(begin, static_cast<std::size_t>(end - begin));
    const std::array<std::uint8_t, 16> digest = md5.Finish();
    return ReadLittleEndian64(digest.data()) ^ ReadLittleEndian64(digest.data() + 8);
}

UrlKey MakeUrlKey(const std::string& text) noexcept
{
    return MakeUrlKey(text.data(), text.data() + text.size());
}

std::ptrdiff_t FindUrlKey(const UrlKey* keys, std::size_t count, UrlKey key) noexcept
{
    const UrlKey* const end = keys + count;
    // This is the first key not below the wanted one, so duplicates give their first position; it
    // is `end` when all are smaller, which must be ruled out before reading it.
    const UrlKey* const found = std::lower_bound(keys, end, key);
    return found != end && *found == key ? found - keys : -1;
}

}  // namespace um
