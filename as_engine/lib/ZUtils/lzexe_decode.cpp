#include "ZUtils/lzexe_decode.h"

#include <cstring>

namespace zaf_sqz {

namespace {

// The input side of the stream: control bits come in 16-bit little-endian words, taken least
// significant bit first, and the next word is read as soon as the 16th bit of a word is taken,
// before any data byte of the token in progress. Every read fails once the input is used up.
class PackedReader {
public:
    PackedReader(const std::uint8_t* packed, std::uint32_t size) : next_(packed), end_(packed + size)
    {
    }

    bool Start() { return ReadWord(); }

    bool TakeBit(unsigned& bit)
    {
        bit = word_ & 1u;
        word_ >>= 1;
        if (--bits_left_ == 0)
            return ReadWord();
        return true;
    }

    bool TakeByte(std::uint8_t& byte)
    {
        if (next_ == end_)
            return false;
        byte = *next_++;
        return true;
    }

private:
    bool ReadWord()
    {
        if (end_ - next_ < 2)
            return false;
        word_ = static_cast<unsigned>(next_[0]) | static_cast<unsigned>(next_[1]) << 8;
        next_ += 2;
        bits_left_ = 16;
        return true;
    }

    const std::uint8_t* next_;
    const std::uint8_t* end_;
    unsigned word_ = 0;
    unsigned bits_left_ = 0;
};

constexpr std::uint32_t kShortMatchWindow = 256;
constexpr std::uint32_t kLongMatchWindow = 8192;
// Third-byte values of the long form whose low length bits are 0.
constexpr std::uint8_t kEndMarker = 0;
constexpr std::uint8_t kNoOperation = 1;

}  // namespace

std::optional<std::uint32_t> LzexeDecode(const std::uint8_t* packed, std::uint32_t packed_size,
                                         std::uint8_t* output, std::uint32_t output_size)
{
    PackedReader in(packed, packed_size);
    if (!in.Start())
        return std::nullopt;
    std::uint32_t written = 0;
    for (;;) {
        unsigned bit = 0;
        if (!in.TakeBit(bit))
            return std::nullopt;
        if (bit) {
            std::uint8_t literal = 0;
            if (written == output_size || !in.TakeByte(literal))
                return std::nullopt;
            output[written++] = literal;
            continue;
        }
        if (!in.TakeBit(bit))
            return std::nullopt;
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
        if (!bit) {
            unsigned high = 0;
            unsigned low = 0;
            std::uint8_t d = 0;
            if (!in.TakeBit(high) || !in.TakeBit(low) || !in.TakeByte(d))
                return std::nullopt;
            length = 2 * high + low + 2;
            distance = kShortMatchWindow - d;
        } else {
            std::uint8_t lo = 0;
            std::uint8_t hi = 0;
            if (!in.TakeByte(lo) || !in.TakeByte(hi))
                return std::nullopt;
            distance = kLongMatchWindow - ((static_cast<std::uint32_t>(hi) >> 3) * 256 + lo);
            length = (hi & 7u) + 2;
            if ((hi & 7u) == 0) {
                std::uint8_t third = 0;
                if (!in.TakeByte(third))
                    return std::nullopt;
                if (third == kEndMarker)
                    return written;
                if (third == kNoOperation)
                    continue;
                length = third + 1u;
            }
        }
        if (distance > written || length > output_size - written)
            return std::nullopt;
        std::uint8_t* to = output + written;
        const std::uint8_t* from = to - distance;
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            // The copy reads bytes it has just written: a short distance repeats the last bytes.
            for (std::uint32_t i = 0; i < length; ++i)
                to[i] = from[i];
        }
        written += length;
    }
}

}  // namespace zaf_sqz
