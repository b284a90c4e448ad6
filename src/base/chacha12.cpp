/*
 * Produces a repeatable stream of 32-bit words by running the block function over an increasing
 * counter, and maps those words to bounded integers. Both bounded draws go through next_u32, so
 * how many words each takes decides what later calls return.
 */
#include "base/chacha12.h"

#include <bit>

namespace tv::base {
namespace {

void quarter_round(std::array<std::uint32_t, 16>& s, int a, int b, int c, int d) {
    s[a] += s[b], s[d] = std::rotl(s[d] ^ s[a], 16);
    s[c] += s[d], s[b] = std::rotl(s[b] ^ s[c], 12);
    s[a] += s[b], s[d] = std::rotl(s[d] ^ s[a], 8);
    s[c] += s[d], s[b] = std::rotl(s[b] ^ s[c], 7);
}

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint32_t counter,
                                           const std::array<std::uint32_t, 3>& nonce, int rounds) {
    std::array<std::uint32_t, 16> state{0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
    for (int i = 0; i < 8; ++i) state[4 + i] = key[i];
    state[12] = counter;
    for (int i = 0; i < 3; ++i) state[13 + i] = nonce[i];
    std::array<std::uint32_t, 16> s = state;
    // Each pass does two rounds, first on columns and then on diagonals, so an odd `rounds` is
    // rounded up.
    for (int r = 0; r < rounds; r += 2) {
        quarter_round(s, 0, 4, 8, 12);
        quarter_round(s, 1, 5, 9, 13);
        quarter_round(s, 2, 6, 10, 14);
        quarter_round(s, 3, 7, 11, 15);
        quarter_round(s, 0, 5, 10, 15);
        quarter_round(s, 1, 6, 11, 12);
        quarter_round(s, 2, 7, 8, 13);
        quarter_round(s, 3, 4, 9, 14);
    }
    // Adding the input state back keeps the block from being undone by running the rounds in
    // reverse.
    for (int i = 0; i < 16; ++i) s[i] += state[i];
    return s;
}

std::uint32_t ChaCha12::next_u32() {
    // used_ starts at 16, so the first call generates block 0 and construction costs no block
    // work.
    if (used_ == 16) {
        block_ = chacha_block(key_, counter_++, {}, 12);
        used_ = 0;
    }
    return block_[used_++];
}

std::uint64_t ChaCha12::index_below(std::uint64_t n) {
    if (n <= 0xFFFFFFFFull) {
        // The high half of the product is the index: n = 6 with draw 0x80000000 gives 3 and a low
        // half of 0.
        std::uint64_t m = n * next_u32();
        std::uint64_t index = m >> 32;
        auto low = static_cast<std::uint32_t>(m);
        if (low > static_cast<std::uint32_t>(0x100000000ull - n)) {
            std::uint64_t m2 = n * next_u32();
            // The second draw extends the fraction; a carry out of the low half moves the index up
            // by one.
            if (std::uint64_t{low} + (m2 >> 32) > 0xFFFFFFFFull) ++index;
        }
        return index;
    }
    auto next64 = [&] {
        // The low word is drawn first; swapping the two would change the results for a given key.
        std::uint64_t lo = next_u32();
        return lo | (std::uint64_t{next_u32()} << 32);
    };
    unsigned __int128 m = static_cast<unsigned __int128>(n) * next64();
    auto index = static_cast<std::uint64_t>(m >> 64);
    auto low = static_cast<std::uint64_t>(m);
    // Unsigned wraparound makes 0 - n equal 2^64 - n, the 64-bit form of the test above.
    if (low > 0 - n) {
        unsigned __int128 m2 = static_cast<unsigned __int128>(n) * next64();
        if (static_cast<unsigned __int128>(low) + static_cast<std::uint64_t>(m2 >> 64) > ~0ull) ++index;
    }
    return index;
}

std::uint32_t ChaCha12::below_by_rejection(std::uint32_t n) {
    // The largest multiple of n that fits: draws past it would favour the
    // low values.
    const std::uint32_t limit = static_cast<std::uint32_t>((std::uint64_t{1} << 32) / n * n - 1);
    for (;;) {
        const std::uint32_t v = next_u32();
        // For n = 6 the limit is 4294967291, so the top four values are redrawn; a power of two
        // rejects nothing.
        if (v <= limit) return v % n;
    }
}

}  // namespace tv::base
