#include "ZUtils/lzexe_encode.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace zaf_sqz {

namespace {

// The work buffer: the content passes through it; once the position passes kSlideAt the buffer
// drops its first kSlideBy bytes and refills.
constexpr std::uint32_t kWorkBufferSize = 0x4500;
constexpr std::uint32_t kSlideAt = 0x4000;
constexpr std::uint32_t kSlideBy = 8192;
constexpr std::uint32_t kWindow = 8192;
constexpr std::uint32_t kLongestMatch = 256;
constexpr std::uint32_t kShortFormWindow = 255;
constexpr std::uint32_t kShortFormLongest = 5;
constexpr std::uint32_t kLengthInLowBits = 9;

// Control bits go into 16-bit little-endian words, least significant bit first. A word and the
// bytes of the tokens whose last bit it holds form one chunk, written once the word is full; a
// token's bits are all given before its bytes, as the reader takes them.
class ChunkWriter {
public:
    explicit ChunkWriter(std::FILE* output) : output_(output) {}

    void Bit(unsigned bit)
    {
        if (bit)
            word_ |= static_cast<std::uint16_t>(1u << bits_);
        if (++bits_ == 16)
            WriteChunk();
    }

    void Byte(std::uint8_t byte) { pending_[pending_count_++] = byte; }

    // The last chunk, also when its word holds no bit.
    std::uint32_t Finish()
    {
        WriteChunk();
        return failed_ ? 0 : written_;
    }

private:
    void WriteChunk()
    {
        const std::uint8_t word[2] = {static_cast<std::uint8_t>(word_),
                                      static_cast<std::uint8_t>(word_ >> 8)};
        if (!failed_ && (std::fwrite(word, 1, 2, output_) != 2 ||
                         std::fwrite(pending_, 1, pending_count_, output_) != pending_count_))
            failed_ = true;
        written_ += 2 + static_cast<std::uint32_t>(pending_count_);
        word_ = 0;
        bits_ = 0;
        pending_count_ = 0;
    }

    std::FILE* output_;
    std::uint16_t word_ = 0;
    unsigned bits_ = 0;
    // At most 16 tokens end in one word, each with at most three bytes.
    std::uint8_t pending_[48];
    std::size_t pending_count_ = 0;
    std::uint32_t written_ = 0;
    bool failed_ = false;
};

void WriteLiteral(ChunkWriter& out, std::uint8_t byte)
{
    out.Bit(1);
    out.Byte(byte);
}

void WriteMatch(ChunkWriter& out, std::uint32_t length, std::uint32_t distance)
{
    out.Bit(0);
    if (length <= kShortFormLongest && distance <= kShortFormWindow) {
        const std::uint32_t code = length - 2;
        out.Bit(0);
        out.Bit(code >> 1);
        out.Bit(code & 1);
        out.Byte(static_cast<std::uint8_t>(256 - distance));
        return;
    }
    const std::uint32_t back = kWindow - distance;
    const std::uint32_t low_bits = length <= kLengthInLowBits ? length - 2 : 0;
    out.Bit(1);
    out.Byte(static_cast<std::uint8_t>(back));
    out.Byte(static_cast<std::uint8_t>((back >> 8) << 3 | low_bits));
    if (low_bits == 0)
        out.Byte(static_cast<std::uint8_t>(length - 1));
}

void WriteEnd(ChunkWriter& out)
{
    out.Bit(0);
    out.Bit(1);
    out.Byte(0xFF);
    out.Byte(0x00);
    out.Byte(0x00);
}

// The buffered part of the content with, per byte value, the latest position holding it and, per
// position, the previous position with the same byte (-1 for none).
class MatchFinder {
public:
    MatchFinder(const std::uint8_t* content, std::uint32_t length)
        : content_(content), length_(length)
    {
        std::fill(std::begin(head_), std::end(head_), -1);
        Refill();
    }

    std::uint32_t filled() const { return filled_; }
    std::uint8_t at(std::uint32_t position) const { return buffer_[position]; }

    void Link(std::uint32_t position)
    {
        const std::uint8_t value = buffer_[position];
        chain_[position] = head_[value];
        head_[value] = static_cast<std::int32_t>(position);
    }

    // The longest earlier match of the bytes at `position` (linked already) within the window;
    // the nearest candidate wins a tie.
    void Longest(std::uint32_t position, std::uint32_t& length, std::uint32_t& distance) const
    {
        const std::uint32_t most = std::min(kLongestMatch, filled_ - position);
        length = 0;
        distance = 0;
        for (std::int32_t candidate = chain_[position];
             candidate >= 0 && position - static_cast<std::uint32_t>(candidate) <= kWindow;
             candidate = chain_[candidate]) {
            const std::uint8_t* from = buffer_ + candidate;
            const std::uint8_t* here = buffer_ + position;
            std::uint32_t common = 0;
            while (common < most && from[common] == here[common])
                ++common;
            if (common > length) {
                length = common;
                distance = position - static_cast<std::uint32_t>(candidate);
                if (common == most)
                    break;
            }
        }
    }

    // Drops the first kSlideBy bytes once `position` has passed kSlideAt; returns the position
    // in the moved buffer.
    std::uint32_t SlideIfDue(std::uint32_t position)
    {
        if (position <= kSlideAt)
            return position;
        for (std::int32_t& head : head_)
            head = Shifted(head);
        for (std::uint32_t i = 0; i + kSlideBy < filled_; ++i)
            chain_[i] = Shifted(chain_[i + kSlideBy]);
        std::memmove(buffer_, buffer_ + kSlideBy, filled_ - kSlideBy);
        filled_ -= kSlideBy;
        Refill();
        return position - kSlideBy;
    }

private:
    static std::int32_t Shifted(std::int32_t position)
    {
        return position >= static_cast<std::int32_t>(kSlideBy)
                   ? position - static_cast<std::int32_t>(kSlideBy)
                   : -1;
    }

    void Refill()
    {
        const std::uint32_t room = kWorkBufferSize - filled_;
        const std::uint32_t count = std::min(room, length_ - taken_);
        std::memcpy(buffer_ + filled_, content_ + taken_, count);
        taken_ += count;
        filled_ += count;
    }

    const std::uint8_t* content_;
    std::uint32_t length_;
    std::uint32_t taken_ = 0;
    std::uint32_t filled_ = 0;
    std::uint8_t buffer_[kWorkBufferSize];
    std::int32_t head_[256];
    std::int32_t chain_[kWorkBufferSize];
};

}  // namespace

std::uint32_t SqueezeCompress(const std::uint8_t* content, std::FILE* output, std::uint32_t length)
{
    if (!output || (!content && length > 0))
        return 0;
    ChunkWriter out(output);
    if (length > 0) {
        // About 140 KiB of tables: kept off the stack.
        std::unique_ptr<MatchFinder> finder(new (std::nothrow) MatchFinder(content, length));
        if (!finder)
            return 0;
        std::uint32_t position = 0;
        finder->Link(position);
        WriteLiteral(out, finder->at(position++));
        while (position < finder->filled()) {
            finder->Link(position);
            std::uint32_t match_length = 0;
            std::uint32_t distance = 0;
            finder->Longest(position, match_length, distance);
            if (match_length >= 3 || (match_length == 2 && distance <= kShortFormWindow)) {
                WriteMatch(out, match_length, distance);
                for (std::uint32_t i = 1; i < match_length; ++i)
                    finder->Link(position + i);
                position += match_length;
            } else {
                WriteLiteral(out, finder->at(position++));
            }
            position = finder->SlideIfDue(position);
        }
    }
    WriteEnd(out);
    return out.Finish();
}

}  // namespace zaf_sqz
