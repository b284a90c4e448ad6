#pragma once

// The short decimals of text exports (a sign, up to 15 digits with a
// fraction, a short exponent) read without the general parser, to the
// float std::from_chars gives, bit for bit. Inline: a reader's inner loop
// calls them once per number, and the call would cost a fair share.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tv::formatio::internal {

// 15 digits stay below 2^53, however many of them are zeros; a longer
// significand may wrap past 19 digits, but is then not used.
inline constexpr unsigned kMaxShortDigits = 15;
inline constexpr int kMaxShortPower = 22;

inline constexpr std::uint64_t kTens[] = {
    1,         10,         100,         1000,         10000,         100000,         1000000,         10000000,
    100000000, 1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000};

// `significand` times 10^power as the nearest float, where one rounding of
// the exact double product or quotient gives it: the significand is below
// 2^53 and a power of ten of at most 22 is an exact double, so the double
// is the nearest, and it rounds to the nearest float too unless it lies
// exactly halfway between two floats (the double rounding may have moved
// it there). False then, and past that power. A negative power is applied
// by a cheaper product first, which decides wherever it is far enough
// from a halfway point.
[[gnu::always_inline]] inline bool scaled_decimal(std::uint64_t significand, int power, float& out) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static constexpr double kInversePowers[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                                1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                                1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
    if (power < -kMaxShortPower || power > kMaxShortPower) return false;
    // Between 1e-22 and 2^53 * 1e22, or 0: a normal float's range, where the
    // 29 bits a double has beyond a float's 24 show where it lies between
    // two floats, kHalfway at the point halfway.
    constexpr std::uint64_t kLowBits = (std::uint64_t{1} << 29) - 1, kHalfway = std::uint64_t{1} << 28;
    const auto low_bits = [](double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits & kLowBits;
    };
    // Below 2^53, so signed: the unsigned conversion costs a test and a
    // second path on x86-64.
    const double exact = static_cast<double>(static_cast<std::int64_t>(significand));
    if (power < 0) {
        // A product by the rounded reciprocal instead of the slow division:
        // two roundings of 2^-53 each put it within three doubles of the
        // exact quotient, so unless a halfway point lies within four
        // doubles of it, the quotient rounds to the same float. Near one,
        // the correctly rounded quotient decides.
        const double product = exact * kInversePowers[-power];
        if (low_bits(product) - (kHalfway - 4) > 8) {
            out = static_cast<float>(product);
            return true;
        }
    }
    const double value = power < 0 ? exact / kPowers[-power] : exact * kPowers[power];
    if (low_bits(value) == kHalfway) return false;
    out = static_cast<float>(value);
    return true;
}

// A run of up to eight digits at the start of a word of text (first digit
// in its lowest byte), and the run's value.
struct DigitWord {
    unsigned count;
    std::uint64_t value;
};

[[gnu::always_inline]] inline DigitWord digit_word(const char* at) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighNibbles = kOnes * 0xF0, kZeros = kOnes * '0';
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    // A digit's high nibble is 3, and stays 3 when 6 is added. A carry out
    // of a byte only reaches the bytes after the run's end.
    const std::uint64_t not_digit = ((word & kHighNibbles) ^ kZeros) | (((word + kOnes * 6) & kHighNibbles) ^ kZeros);
    const unsigned count = not_digit == 0 ? 8 : static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
    if (count == 0) return {0, 0};
    // The run's digit values (no borrow reaches them) moved to the word's
    // top, the zeros below reading as leading zeros; then pairs, fours and
    // the eight are summed.
    std::uint64_t digits = (word - kZeros) << (64 - 8 * count);
    digits = digits * 10 + (digits >> 8);
    constexpr std::uint64_t kLow = 0x000000FF000000FF;
    digits = ((digits & kLow) * (100 + (1000000ull << 32)) + ((digits >> 16) & kLow) * (1 + (10000ull << 32))) >> 32;
    return {count, digits};
}

// The run of digits at `at`, up to sixteen of them (sixteen may be the
// start of a longer run); reads 16 bytes.
[[gnu::always_inline]] inline DigitWord digit_run(const char* at) {
    const DigitWord first = digit_word(at);
    if (first.count < 8) return first;
    const DigitWord second = digit_word(at + 8);
    return {8 + second.count, first.value * kTens[second.count] + second.value};
}

// The value of the `count` digits at `at`, 1 to 16 of them; reads 16 bytes.
[[gnu::always_inline]] inline std::uint64_t digits_value(const char* at, unsigned count) {
    constexpr std::uint64_t kZeros = 0x3030303030303030u, kLow = 0x000000FF000000FF;
    // Eight digit values, the first in the lowest byte, summed in pairs,
    // fours and the eight.
    const auto eight = [](std::uint64_t digits) {
        digits = digits * 10 + (digits >> 8);
        return ((digits & kLow) * (100 + (1000000ull << 32)) + ((digits >> 16) & kLow) * (1 + (10000ull << 32))) >> 32;
    };
    std::uint64_t first, second;
    std::memcpy(&first, at, 8);
    std::memcpy(&second, at + 8, 8);
    // No borrow reaches the digits; the bytes after them are shifted out,
    // the zeros that come in below read as leading zeros.
    if (count <= 8) return eight((first - kZeros) << (64 - 8 * count));
    return eight(first - kZeros) * kTens[count - 8] + eight((second - kZeros) << (128 - 8 * count));
}

// The token [begin, end) of `line`, as parse_float reads it, when it is a
// sign and up to 15 digits with at most one dot among them, a digit on
// either side of it (the common form of an export's number), told by the
// line's digit and dot bits (bit i for line[i]); false for any other
// token. Reads 16 bytes from any of its digits, past the token.
[[gnu::always_inline]] inline bool parse_plain_decimal(const char* line, unsigned begin, unsigned end,
                                                       std::uint64_t digits, std::uint64_t dots, float& out) {
    const bool negative = line[begin] == '-';
    const unsigned first = begin + (negative || line[begin] == '+' ? 1 : 0);
    if (first >= end || end >= 64) return false;
    const std::uint64_t token = ((std::uint64_t{1} << (end - first)) - 1) << first;
    const std::uint64_t dot = dots & token;
    if (((digits & token) | dot) != token || (dot & (dot - 1)) != 0) return false;
    const unsigned point = dot != 0 ? static_cast<unsigned>(std::countr_zero(dot)) : end;
    const unsigned whole = point - first, fraction = dot != 0 ? end - point - 1 : 0;
    if (whole == 0 || (dot != 0 && fraction == 0) || whole + fraction > kMaxShortDigits) return false;
    std::uint64_t significand = digits_value(line + first, whole);
    if (fraction != 0) significand = significand * kTens[fraction] + digits_value(line + point + 1, fraction);
    float value;
    if (!scaled_decimal(significand, -static_cast<int>(fraction), value)) return false;
    out = negative ? -value : value;
    return true;
}

// Bytes parse_short_number may read from the start of its token.
inline constexpr std::size_t kShortNumberReach = 40;

// The token [begin, end), which ends at a blank, as parse_float reads it,
// when it is a short plain decimal (a sign, up to 15 digits with a
// fraction, an exponent of one or two digits); false for any other token,
// which is left to parse_float. Reads kShortNumberReach bytes from `begin`,
// past the token, which must all be readable.
[[gnu::always_inline]] inline bool parse_short_number(const char* begin, const char* end, float& out) {
    const bool negative = *begin == '-';
    const char* p = begin + (negative || *begin == '+' ? 1 : 0);
    const DigitWord whole = digit_run(p);
    if (whole.count == 0) return false;
    p += whole.count;
    DigitWord fraction{0, 0};
    if (*p == '.') {
        fraction = digit_run(p + 1);
        if (fraction.count == 0) return false;
        p += 1 + fraction.count;
    }
    if (whole.count + fraction.count > kMaxShortDigits) return false;
    int power = -static_cast<int>(fraction.count);
    if (p != end) {
        // An exponent of one or two digits; longer ones are left to the
        // general path.
        if ((*p | 0x20) != 'e') return false;
        ++p;
        const bool exponent_negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        const std::ptrdiff_t length = end - p;
        if (length < 1 || length > 2) return false;
        const unsigned first = static_cast<unsigned char>(p[0] - '0');
        const unsigned last = static_cast<unsigned char>(p[length - 1] - '0');
        if (first > 9 || last > 9) return false;
        const int exponent = static_cast<int>(length == 2 ? first * 10 + last : first);
        power += exponent_negative ? -exponent : exponent;
    }
    float value;
    if (!scaled_decimal(whole.value * kTens[fraction.count] + fraction.value, power, value)) return false;
    out = negative ? -value : value;
    return true;
}

}  // namespace tv::formatio::internal
