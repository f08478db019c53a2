/*
 * Converts between code points and punycode text with a running state of code point value,
 * position count and bias, which encoder and decoder must change in step. Both copy the basic code
 * points first and then take the others in increasing order of value, each as one variable-length
 * number; Threshold decides where such a number ends and Adapt sets the bias for the next. No
 * state outlives a call. On failure the output buffer may already hold part of the text, though
 * its length is not stored.
 */
#include "netloom/source/url_normalizer/punycode.h"

#include <cstring>

namespace Punycode {

namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTmin = 1;
constexpr std::uint32_t kTmax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr char kDelimiter = '-';
constexpr std::uint32_t kMaxInt = 0xFFFFFFFFu;

bool IsBasic(std::uint32_t c) { return c < 0x80; }
// Unsigned wrap-around makes a character below "A" a huge number, so one comparison tests both
// ends of the range.
bool IsUpperLetter(std::uint32_t c) { return c - 'A' < 26; }

// The digit value of a character, or kBase when it is no digit.
std::uint32_t DigitValue(std::uint32_t c)
{
    if (c - '0' < 10)
        return c - '0' + 26;
    if (c - 'A' < 26)
        return c - 'A';
    if (c - 'a' < 26)
        return c - 'a';
    return kBase;
}

// 0..25 as "a".."z" (upper case with the flag), 26..35 as "0".."9".
char DigitCharacter(std::uint32_t d, bool upper)
{
    if (d < 26)
        return static_cast<char>((upper ? 'A' : 'a') + d);
    return static_cast<char>('0' + d - 26);
}

// A basic code point in the case its flag asks for.
char CasedBasic(std::uint32_t c, bool upper)
{
    if (c - 'a' < 26)
        c -= 'a' - 'A';
    if (!upper && IsUpperLetter(c))
        c += 'a' - 'A';
    return static_cast<char>(c);
}

// Clamps k - bias to kTmin..kTmax, comparing first so that the subtraction can't wrap. With bias
// 72, k = 36 and k = 72 give 1, and k = 108 gives 26.
std::uint32_t Threshold(std::uint32_t k, std::uint32_t bias)
{
    if (k <= bias)
        return kTmin;
    if (k >= bias + kTmax)
        return kTmax;
    return k - bias;
}

// Scales the delta down, more strongly for the first one, and counts how many digits a similar
// number would need. A first delta of 745 with 6 points becomes 745 / 700 = 1, and the result is
// 36 * 1 / 39 = 0.
std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first)
{
    delta = first ? delta / kDamp : delta >> 1;
    delta += delta / points;
    std::uint32_t k = 0;
    // (base - tmin) * tmax / 2 = 455
    for (; delta > ((kBase - kTmin) * kTmax) / 2; k += kBase)
        delta /= kBase - kTmin;
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

}  // namespace

Status Encode(std::uint32_t input_length, const char32_t* input, const unsigned char* case_flags,
              std::uint32_t* output_length, char* output)
{
    if (!output_length || (input_length != 0 && (!input || !output)))
        return kBadInput;
    const std::uint32_t max_out = *output_length;
    std::uint32_t out = 0;

    for (std::uint32_t j = 0; j < input_length; ++j) {
        if (!IsBasic(input[j]))
            continue;
        // Asking for two places keeps one free for the delimiter, which is written after the loop
        // without a check of its own.
        if (max_out - out < 2)
            return kBigOutput;
        output[out++] = case_flags ? CasedBasic(input[j], case_flags[j] != 0)
                                   : static_cast<char>(input[j]);
    }

    // h: code points handled so far; b: basic code points.
    std::uint32_t h = out;
    const std::uint32_t b = out;
    if (b > 0)
        output[out++] = kDelimiter;

    std::uint32_t n = kInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = kInitialBias;
    while (h < input_length) {
        // The smallest code point not handled yet.
        std::uint32_t m = kMaxInt;
        for (std::uint32_t j = 0; j < input_length; ++j) {
            if (input[j] >= n && input[j] < m)
                m = input[j];
        }
        // Dividing tests whether the next line's sum fits in 32 bits without computing it.
        if (m - n > (kMaxInt - delta) / (h + 1))
            return kOverflow;
        // Each value skipped counts h + 1 insertion positions. For "b", U+00FC, "cher", h is 5 and
        // m - n is 124, which adds 744; passing the "b" makes the delta 745, written as "kva".
        delta += (m - n) * (h + 1);
        n = m;

        for (std::uint32_t j = 0; j < input_length; ++j) {
            if (input[j] < n && ++delta == 0)
                return kOverflow;
            if (input[j] != n)
                continue;
            // The delta as a generalised variable-length integer.
            std::uint32_t q = delta;
            for (std::uint32_t k = kBase;; k += kBase) {
                if (out >= max_out)
                    return kBigOutput;
                const std::uint32_t t = Threshold(k, bias);
                if (q < t)
                    break;
                output[out++] = DigitCharacter(t + (q - t) % (kBase - t), false);
                q = (q - t) / (kBase - t);
            }
            // Here q is below t, which is at most 26, so the closing digit is always a letter and
            // can carry the case flag.
            output[out++] = DigitCharacter(q, case_flags && case_flags[j] != 0);
            bias = Adapt(delta, h + 1, h == b);
            delta = 0;
            ++h;
        }
        // The place after the last character is a position too, so moving on to the next value
        // costs one more.
        ++delta;
        ++n;
    }
    *output_length = out;
    return kSuccess;
}

Status Decode(std::uint32_t input_length, const char* input, std::uint32_t* output_length,
              char32_t* output, unsigned char* case_flags)
{
    if (!output_length || (input_length != 0 && !input))
        return kBadInput;
    const auto* in_text = reinterpret_cast<const unsigned char*>(input);
    const std::uint32_t max_out = *output_length;

    // The basic code points are the characters before the last delimiter.
    std::uint32_t b = 0;
    for (std::uint32_t j = 0; j < input_length; ++j) {
        if (in_text[j] == kDelimiter)
            b = j;
    }
    if (b > max_out)
        return kBigOutput;
    if (b > 0 && !output)
        return kBadInput;

    std::uint32_t out = 0;
    for (std::uint32_t j = 0; j < b; ++j) {
        if (case_flags)
            case_flags[out] = IsUpperLetter(in_text[j]);
        if (!IsBasic(in_text[j]))
            return kBadInput;
        output[out++] = in_text[j];
    }

    std::uint32_t n = kInitialN;
    std::uint32_t i = 0;
    std::uint32_t bias = kInitialBias;
    // A delimiter at index 0 leaves b at 0, so it is read here as a digit and refused.
    for (std::uint32_t in = b > 0 ? b + 1 : 0; in < input_length; ++out) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input_length)
                return kBadInput;
            const std::uint32_t digit = DigitValue(in_text[in++]);
            if (digit >= kBase)
                return kBadInput;
            if (digit > (kMaxInt - i) / w)
                return kOverflow;
            i += digit * w;
            const std::uint32_t t = Threshold(k, bias);
            if (digit < t)
                break;
            if (w > kMaxInt / (kBase - t))
                return kOverflow;
            w *= kBase - t;
        }
        // After an insertion i is at least 1, so a zero old_i marks the first number only.
        bias = Adapt(i - old_i, out + 1, old_i == 0);
        if (i / (out + 1) > kMaxInt - n)
            return kOverflow;
        // The quotient moves n on and the remainder is the position. In "bcher-kva", i is 745 and
        // out is 5: 745 / 6 = 124 takes n to 0xFC, and the remainder 1 puts it after the "b".
        n += i / (out + 1);
        i %= out + 1;
        if (out >= max_out)
            return kBigOutput;
        if (!output)
            return kBadInput;
        // Insert n at position i.
        if (case_flags) {
            std::memmove(case_flags + i + 1, case_flags + i, out - i);
            case_flags[i] = IsUpperLetter(in_text[in - 1]);
        }
        std::memmove(output + i + 1, output + i, (out - i) * sizeof *output);
        // Stepping past the new character makes the next number count from there, as the encoder's
        // delta does.
        output[i++] = n;
    }
    *output_length = out;
    return kSuccess;
}

}  // namespace Punycode
