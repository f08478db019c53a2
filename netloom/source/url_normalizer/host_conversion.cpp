/*
 * Turns a URL's host into its ASCII or Unicode form inside a buffer that the caller owns.
 * ConvertHost chooses the direction, sizes the buffer and, on success, moves the host view onto
 * the converted text. The conversions check their arguments and run the shared label walk with a
 * sink that refuses a piece for which there is no room. Whatever stops a walk, callers here see
 * only false.
 */
#include "netloom/source/url_normalizer/host_conversion.h"

#include <algorithm>

#include "netloom/source/url_normalizer/host_label_walk.h"
#include "orx/vector.h"

namespace UrlNorm {

namespace {

// Writes the pieces into [output, output + room - 1), keeping the last entry for the zero.
class BufferSink {
public:
    // The room must be at least 1, since 0 would wrap to a huge text room; both conversions refuse
    // such a call first.
    BufferSink(char32_t* output, std::uint32_t room) : output_(output), text_room_(room - 1) {}

    bool Dot() { return Put(U".", 1); }
    bool Copy(const char32_t* label, std::size_t n) { return Put(label, n); }
    bool Ace(const char* encoded, std::uint32_t n)
    {
        // The prefix goes in before the encoding is measured, so a refusal can leave a bare "xn--"
        // in the buffer. The walk stops there and no ending zero is written.
        if (!Put(U"xn--", 4) || !Fits(n))
            return false;
        for (std::uint32_t i = 0; i < n; ++i)
            output_[written_++] = static_cast<unsigned char>(encoded[i]);
        return true;
    }
    bool Decoded(const char32_t* points, std::uint32_t n) { return Put(points, n); }

    // Ends the text with a zero; the characters written plus one.
    std::uint32_t Finish()
    {
        output_[written_] = 0;
        return written_ + 1;
    }

private:
    // written_ never passes text_room_, so the subtraction cannot wrap, as a sum of written_ and a
    // large n could.
    bool Fits(std::size_t n) const { return n <= text_room_ - written_; }

    bool Put(const char32_t* points, std::size_t n)
    {
        if (!Fits(n))
            return false;
        std::copy(points, points + n, output_ + written_);
        written_ += static_cast<std::uint32_t>(n);
        return true;
    }

    char32_t* output_;
    std::uint32_t text_room_;
    std::uint32_t written_ = 0;
};

// Runs a walk into the caller's buffer and, when it succeeds, ends the text and sets the room.
template <class Walk>
bool WalkIntoBuffer(const char32_t* host, std::uint32_t count, char32_t* output,
                    std::uint32_t* room, Walk walk)
{
    BufferSink sink(output, *room);
    // On failure the room keeps its old value and the output may hold the labels written so far,
    // without a zero.
    if (walk(host, std::size_t{count}, sink) != detail::WalkResult::kDone)
        return false;
    *room = sink.Finish();
    return true;
}

// Sizes the buffer to `room` zeros, runs the conversion, and on success points the view at its
// text.
template <class Convert>
void ConvertIntoBuffer(CodePointView& host, orx::vector_t<char32_t>& buffer, std::uint32_t room,
                       bool& converted, Convert convert)
{
    // The host must not view this buffer: its text is still to be read when the buffer is cleared
    // and refilled.
    buffer.clear();
    buffer.resize(room);
    if (!convert(host.data, host.length, buffer.data(), &room))
        return;
    // The room now counts the ending zero, which the view leaves out. The view holds only as long
    // as the buffer is neither changed nor destroyed.
    host = CodePointView{buffer.data(), room - 1};
    converted = true;
}

}  // namespace

void ConvertHost(NormalizationFlags flags, CodePointView& host, orx::vector_t<char32_t>& buffer,
                 bool& converted)
{
    converted = false;
    if ((flags & ConvertHostToAscii) && HasNonAscii(host.data, host.length)) {
        ConvertIntoBuffer(host, buffer, HostToAsciiLength(host.data, host.length), converted,
                          HostToAscii);
    } else if ((flags & ConvertHostToUnicode) && ContainsAcePrefix(host.data, host.length)) {
        // The host's own length is enough: a decoded label loses its four-character prefix and
        // gains nothing, which leaves an entry for the zero. If no label gets shorter, as in
        // "axn--b", the zero does not fit, the conversion fails and the view keeps the same text.
        ConvertIntoBuffer(host, buffer, host.length, converted, HostToUnicode);
    }
}

std::uint32_t HostToAsciiLength(const char32_t* host, std::uint32_t count)
{
    if (count == 0 || !host)
        return 1;
    // Counted in 64 bits, because two and a half times a 32-bit count can overflow; the return
    // clamps it.
    std::uint64_t length = 1;
    std::uint64_t run = 0;
    auto end_run = [&] {
        // For "bücher.de" the runs of 6 and 2 give 15 + 4 and 5 + 4; with the stop and the zero
        // that makes 30, while "xn--bcher-kva.de" and its zero take 17.
        if (run != 0)
            length += ((20 * run + 7) >> 3) + 4;
        run = 0;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (detail::IsAnyFullStop(host[i])) {
            end_run();
            ++length;
        } else {
            ++run;
        }
    }
    // The last label has no stop after it to close its run.
    end_run();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu));
}

bool HostToAscii(const char32_t* host, std::uint32_t count, char32_t* output, std::uint32_t* room)
{
    if (!host || !output || count == 0 || !room || *room < count)
        return false;
    return WalkIntoBuffer(host, count, output, room,
                          [](const char32_t* text, std::size_t length, BufferSink& sink) {
                              return detail::WalkToAscii(text, length, true, sink);
                          });
}

bool HostToUnicode(const char32_t* host, std::uint32_t count, char32_t* output,
                   std::uint32_t* room)
{
    if (!host || !output || count == 0 || !room || *room == 0)
        return false;
    return WalkIntoBuffer(host, count, output, room,
                          [](const char32_t* text, std::size_t length, BufferSink& sink) {
                              return detail::WalkToUnicode(text, length, true, sink);
                          });
}

bool HasNonAscii(const char32_t* points, std::uint32_t count)
{
    return points && std::any_of(points, points + count, [](char32_t c) { return c > 0x7F; });
}

bool HasAcePrefix(const char32_t* points) { return detail::StartsWithAcePrefix(points); }

bool ContainsAcePrefix(const char32_t* points, std::uint32_t count)
{
    if (!points || count < 4)
        return false;
    // Tries every position, not only label starts, so a hit may lie inside a label; the walk then
    // decides label by label. The check above keeps count - 4 from wrapping.
    for (std::uint32_t at = 0; at <= count - 4; ++at) {
        if (HasAcePrefix(points + at))
            return true;
    }
    return false;
}

}  // namespace UrlNorm
