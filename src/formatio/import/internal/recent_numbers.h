#pragma once

// The values of number texts read lately, found again by their text. A
// mesh written corner by corner repeats each vertex once per face around
// it, mostly a few faces apart, and a flat region repeats its normal; the
// same text gives the same numbers, so a text met again takes the value
// read from it before, bit for bit, without parsing it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/vec.h"

namespace tv::formatio::internal {

// Up to 48 bytes of text (three numbers of nine digits, their signs and
// exponents), the bytes past it zero.
struct NumbersText {
    static constexpr unsigned kMaxBytes = 48;
    std::uint64_t words[6];
    unsigned length;
};

// The `length` bytes at `at`, at most NumbersText::kMaxBytes; that many
// bytes from `at` must be readable.
[[gnu::always_inline]] inline NumbersText numbers_text(const char* at, unsigned length) {
    NumbersText text;
    text.length = length;
#if defined(__SSE2__)
    const __m128i count = _mm_set1_epi8(static_cast<char>(length));
    const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int part = 0; part < 3; ++part) {
        const __m128i index = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(16 * part)));
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text.words + 2 * part),
                         _mm_and_si128(bytes, _mm_cmpgt_epi8(count, index)));
    }
#else
    std::memset(text.words, 0, sizeof text.words);
    std::memcpy(text.words, at, length);
#endif
    return text;
}

// A small table by the text's hash, each slot holding the last text that
// fell on it: the repeats that pay are those a few lines apart.
class RecentNumbers {
public:
    // One cache line.
    struct alignas(64) Slot {
        std::uint64_t words[6];
        unsigned length = kNoText;
        base::Vec3 value;

        bool holds(const NumbersText& text) const {
            std::uint64_t differ = 0;
            for (int w = 0; w < 6; ++w) differ |= words[w] ^ text.words[w];
            return length == text.length && differ == 0;
        }

        void keep(const NumbersText& text, base::Vec3 read) {
            std::memcpy(words, text.words, sizeof words);
            length = text.length;
            value = read;
        }
    };

    Slot& slot(const NumbersText& text) {
        const auto turn = [](std::uint64_t word, int bits) { return word << bits | word >> (64 - bits); };
        const std::uint64_t mixed = text.words[0] ^ turn(text.words[1], 11) ^ turn(text.words[2], 21) ^
                                    turn(text.words[3], 32) ^ turn(text.words[4], 43) ^ turn(text.words[5], 53);
        return slots_[(mixed * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits)];
    }

private:
    static constexpr unsigned kNoText = NumbersText::kMaxBytes + 1;
    static constexpr int kSlotBits = 8;
    std::array<Slot, std::size_t{1} << kSlotBits> slots_{};
};

}  // namespace tv::formatio::internal
