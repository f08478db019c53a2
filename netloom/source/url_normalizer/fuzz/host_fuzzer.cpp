// The host-name conversions and the punycode codec over arbitrary bytes: nothing is read or
// written outside its buffer; a label that encodes decodes back to itself; a text that decodes
// encodes to one that decodes the same; an ASCII conversion that succeeds writes only ASCII; a
// host of printable ASCII converts toward Unicode to as many labels, of accepted characters only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netloom/source/url_normalizer/code_point_rules.h"
#include "netloom/source/url_normalizer/host_conversion.h"
#include "netloom/source/url_normalizer/idn.h"
#include "netloom/source/url_normalizer/punycode.h"
#include "orx/text_conversion.h"
#include "orx/vector.h"

namespace {

constexpr std::uint32_t kRoom = 1024;

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

// The input as code points: its UTF-8 when it is well formed, else one code point per byte.
std::u32string CodePointsOf(const char* text, std::size_t size)
{
    orx::vector_t<char32_t> decoded;
    if (orx::text::Utf8ToUtf32(text, text + size, decoded, 0) == orx::sOk)
        return std::u32string(decoded.begin(), decoded.end());
    return std::u32string(text, text + size);
}

std::u32string Decode(const char* text, std::uint32_t length, bool& ok)
{
    std::u32string points(kRoom, U'\0');
    std::uint32_t room = kRoom;
    ok = Punycode::Decode(length, text, &room, points.data(), nullptr) == Punycode::kSuccess;
    points.resize(ok ? room : 0);
    return points;
}

void CheckCodec(const char* text, std::uint32_t length, const std::u32string& points)
{
    char encoded[kRoom];
    std::uint32_t room = kRoom;
    if (points.size() <= 200 &&
        Punycode::Encode(static_cast<std::uint32_t>(points.size()), points.data(), nullptr, &room,
                         encoded) == Punycode::kSuccess) {
        bool ok = false;
        Require(Decode(encoded, room, ok) == points && ok);
    }

    bool decoded_ok = false;
    const std::u32string decoded = Decode(text, length, decoded_ok);
    if (!decoded_ok)
        return;
    room = kRoom;
    Require(Punycode::Encode(static_cast<std::uint32_t>(decoded.size()), decoded.data(), nullptr,
                             &room, encoded) == Punycode::kSuccess);
    bool again_ok = false;
    Require(Decode(encoded, room, again_ok) == decoded && again_ok);
}

bool IsPrintableAscii(std::uint32_t c) { return c > 0x20 && c < 0x7F; }

// What a host of printable ASCII may become toward Unicode: no label decodes to a character
// that would disguise the name, nor to a full stop that would split it.
template <class Char>
void CheckShown(const std::u32string& host, const Char* shown, std::size_t length)
{
    for (char32_t c : host) {
        if (!IsPrintableAscii(c))
            return;
    }
    std::size_t dots = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<std::uint32_t>(shown[i]);
        Require(UrlNorm::IsAcceptedCharacter(c));
        Require(c != 0x3002 && c != 0xFF0E && c != 0xFF61);
        dots += c == '.';
    }
    Require(dots == static_cast<std::size_t>(std::count(host.begin(), host.end(), U'.')));
}

// Each conversion into a block of exactly its room, so that a write past it is seen.
void CheckHostConversions(const std::u32string& host)
{
    const auto count = static_cast<std::uint32_t>(host.size());
    for (std::uint32_t room : {UrlNorm::HostToAsciiLength(host.data(), count), count, kRoom}) {
        std::unique_ptr<char32_t[]> out(new char32_t[room ? room : 1]);
        std::uint32_t ascii_room = room;
        if (UrlNorm::HostToAscii(host.data(), count, out.get(), &ascii_room)) {
            Require(ascii_room >= 1 && ascii_room <= room && out[ascii_room - 1] == 0);
            for (std::uint32_t i = 0; i + 1 < ascii_room; ++i)
                Require(out[i] <= 0x7F);
        }
        std::uint32_t unicode_room = room;
        if (UrlNorm::HostToUnicode(host.data(), count, out.get(), &unicode_room)) {
            Require(unicode_room >= 1 && unicode_room <= room && out[unicode_room - 1] == 0);
            CheckShown(host, out.get(), unicode_room - 1);
        }
    }

    std::wstring wide(host.begin(), host.end());
    std::wstring converted;
    if (Idn::HostToAscii(wide, converted) == orx::sOk) {
        for (wchar_t c : converted)
            Require(static_cast<std::uint32_t>(c) <= 0x7F);
    }
    if (Idn::HostToUnicode(wide, converted) == orx::sOk)
        CheckShown(host, converted.data(), converted.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    // A copy of exactly the input's length, so that a read past it is seen.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    std::memcpy(text.get(), data, size);
    const std::u32string points = CodePointsOf(text.get(), size);
    CheckCodec(text.get(), static_cast<std::uint32_t>(size), points);
    CheckHostConversions(points);
    return 0;
}
