#pragma once

// The blanks, line feeds, digits and dots of 64 bytes of text as one bit
// per byte, so that a text reader finds a short line's end, its tokens and
// the form of its numbers with a few word operations instead of a test per
// byte. Byte i of the window is bit i. Blanks are those of
// internal::is_space (the line feed among them).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formatio/import/internal/source.h"

namespace tv::formatio::internal {

inline constexpr std::size_t kTextBitsWindow = 64;

struct TextBits {
    std::uint64_t blanks = 0;
    std::uint64_t feeds = 0;
    std::uint64_t digits = 0;
    std::uint64_t dots = 0;

    // The bits from byte `offset` on, at bit 0.
    TextBits from(std::size_t offset) const {
        return {blanks >> offset, feeds >> offset, digits >> offset, dots >> offset};
    }
};

// The classes of the 64 bytes at `at`, all of which must be readable.
inline TextBits text_bits(const char* at) {
    TextBits bits;
#if defined(__SSE2__)
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
        // Tab to carriage return are 9 to 13: below 5 once 9 is taken off.
        const __m128i from_tab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
        const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(4)), from_tab);
        const __m128i blanks = _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
        const __m128i feeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
        const __m128i from_zero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
        const __m128i dots = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
        const auto bits_of = [part](__m128i mask) {
            return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << (16 * part);
        };
        bits.blanks |= bits_of(blanks);
        bits.feeds |= bits_of(feeds);
        bits.digits |= bits_of(digits);
        bits.dots |= bits_of(dots);
    }
#else
    for (std::size_t i = 0; i < kTextBitsWindow; ++i) {
        bits.blanks |= std::uint64_t{is_space(at[i])} << i;
        bits.feeds |= std::uint64_t{at[i] == '\n'} << i;
        bits.digits |= std::uint64_t{static_cast<unsigned char>(at[i] - '0') < 10} << i;
        bits.dots |= std::uint64_t{at[i] == '.'} << i;
    }
#endif
    return bits;
}

// Whether every byte of `text` is below 0x80, 64 of them at a time (a
// text of such bytes is UTF-8).
inline bool is_ascii(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
#if defined(__SSE2__)
    for (; end - at >= 64; at += 64) {
        const auto load = [at](int part) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part)); };
        const __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)));
        if (_mm_movemask_epi8(any) != 0) return false;
    }
#endif
    for (; at != end; ++at)
        if (static_cast<unsigned char>(*at) >= 0x80) return false;
    return true;
}

// The tokens (runs of bytes that are not blanks) of a line below 64 bytes,
// from its blank bits, in order: begin and end offsets in the line.
class LineTokens {
public:
    LineTokens(std::uint64_t blanks, unsigned length) {
        const std::uint64_t filled = ~blanks & ((std::uint64_t{1} << length) - 1);
        begins_ = filled & ~(filled << 1);
        ends_ = ~filled & (filled << 1);
    }

    bool next(unsigned& begin, unsigned& end) {
        if (begins_ == 0) return false;
        begin = static_cast<unsigned>(std::countr_zero(begins_));
        end = static_cast<unsigned>(std::countr_zero(ends_));
        begins_ &= begins_ - 1;
        ends_ &= ends_ - 1;
        return true;
    }

private:
    std::uint64_t begins_;
    std::uint64_t ends_;
};

}  // namespace tv::formatio::internal
