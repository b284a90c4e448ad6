// ChaCha block function and the generator built on it.

#include "uv/pack/internal/chacha.h"

#include <bit>

namespace tv::uv::pack::internal {
namespace {

// Produces a repeatable stream of 32-bit numbers from a seed. quarter_round mixes four words in
// place, chacha_block applies it to a 16-word state, and ChaChaRng hands out the words of one
// block before computing the next under a higher counter. Equal seeds and equal call sequences
// give equal results.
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
    // Each pass is two rounds, columns and then diagonals, so an odd count is rounded up.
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
    // Adding the input back keeps the block from being undone by running the rounds in reverse.
    for (int i = 0; i < 16; ++i) s[i] += state[i];
    return s;
}

ChaChaRng::ChaChaRng(std::uint64_t seed) {
    key_[0] = static_cast<std::uint32_t>(seed);
    key_[1] = static_cast<std::uint32_t>(seed >> 32);
}

std::uint32_t ChaChaRng::next() {
    if (used_ == 16) {
        block_ = chacha_block(key_, counter_++, {}, 12);
        used_ = 0;
    }
    return block_[used_++];
}

// bound must not be zero, as it is a divisor. For 10 the limit is 4294967289, and the six values
// above it are drawn again, so one call may consume several words.
std::uint32_t ChaChaRng::below(std::uint32_t bound) {
    // The largest multiple of bound that fits: draws past it would favour
    // the low values.
    const std::uint32_t limit = static_cast<std::uint32_t>((std::uint64_t{1} << 32) / bound * bound - 1);
    for (;;) {
        const std::uint32_t v = next();
        if (v <= limit) return v % bound;
    }
}

}  // namespace tv::uv::pack::internal
