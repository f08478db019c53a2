// The canonical text of a URL that the lookups work on: its host immediately followed by its
// path, through a filter that decodes %XX escapes, lowers ASCII letters and writes unusual
// bytes as "%u00" and two lower-case hexadecimal digits. Scheme, user info and port do not
// enter it.
//
// A NormalizedURL is a long-lived working object of one checker: every Assign clears the text
// and refills it, so its storage serves one URL after the other.
#pragma once

#include <cstdint>
#include <string>

#include "um/meta_string_impl.h"
#include "um/parsed_url.h"

namespace um {

class NormalizedURL {
public:
    // From the host and rest of `url`. The path ends before the first '#' and, with
    // `stopAtQuery`, before the first '?'; an escaped '%23' or '%3F' does not end it.
    void Assign(const ParsedTextURL& url, bool stopAtQuery);

    // The host alone, without the '.' characters at its end; the path is empty.
    void AssignHost(TextIterator begin, TextIterator end);

    // After AssignHost: appends the path of `url` as it stands in its text (filtered, without
    // a trailing '/'), so that this is another host with the same path.
    void AppendPathOf(const NormalizedURL& url);

    std::string text;
    // 4 when the text starts with "www.", else 0.
    std::uint32_t hostBegin = 0;
    // The length of the normalised host.
    std::uint32_t hostEnd = 0;
    // The length of the text, one less when a path ends with '/'.
    std::uint32_t length = 0;
    // The first character of the path after its leading '/'.
    std::uint32_t pathBegin = 0;

    // [hostBegin, length) is host and path without a leading "www.", [hostBegin, hostEnd) the
    // host alone and [pathBegin, length) the path alone.

private:
    // The positions once the path is appended.
    void SetPositions();
    // The text's length; um::OutOfRangeError when it exceeds 32 bits.
    std::uint32_t TextLength() const;
};

// The end of the directory part of a range of normalised text: the last '/' before the first
// '?' (or the end), so that the directory of "a/b/c.html" is "a/b". It is `end` when there is
// no such '/' and also when that '/' is the range's last character.
const char* CutToDirectory(const char* begin, const char* end) noexcept;

}  // namespace um
