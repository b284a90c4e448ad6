/*
 * Generates a stream of 32-bit words with the 12-round ChaCha block function and maps them to
 * indices below a bound. A refill computes four blocks into buffer_ and rewinds used_; next_u32
 * hands the words out in order and refills when none are left. index_below draws its words from
 * the same stream, so each call moves the position for later callers.
 */
#include "solver/internal/chacha.h"

namespace tv::solver::internal {

namespace {

constexpr std::uint32_t rotl(std::uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

void quarter(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
    x[a] += x[b], x[d] = rotl(x[d] ^ x[a], 16);
    x[c] += x[d], x[b] = rotl(x[b] ^ x[c], 12);
    x[a] += x[b], x[d] = rotl(x[d] ^ x[a], 8);
    x[c] += x[d], x[b] = rotl(x[b] ^ x[c], 7);
}

}  // namespace

void ChaCha12::refill() {
    for (int block = 0; block < 4; ++block) {
        std::array<std::uint32_t, 16> input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
        for (int i = 0; i < 8; ++i) input[4 + i] = key_[i];
        // The 64-bit block counter fills two state words, low half first.
        input[12] = static_cast<std::uint32_t>(counter_);
        input[13] = static_cast<std::uint32_t>(counter_ >> 32);
        input[14] = 0;  // stream
        input[15] = 0;
        auto x = input;
        // Each pass does a column round and a diagonal round, so six passes make twelve rounds.
        for (int round = 0; round < 6; ++round) {
            quarter(x, 0, 4, 8, 12), quarter(x, 1, 5, 9, 13), quarter(x, 2, 6, 10, 14), quarter(x, 3, 7, 11, 15);
            quarter(x, 0, 5, 10, 15), quarter(x, 1, 6, 11, 12), quarter(x, 2, 7, 8, 13), quarter(x, 3, 4, 9, 14);
        }
        for (int i = 0; i < 16; ++i) buffer_[static_cast<std::size_t>(block * 16 + i)] = x[i] + input[i];
        ++counter_;
    }
    used_ = 0;
}

std::uint32_t ChaCha12::next_u32() {
    if (used_ >= buffer_.size()) refill();
    return buffer_[used_++];
}

std::uint64_t ChaCha12::index_below(std::uint64_t n) {
    if (n <= 0xFFFFFFFFull) {
        // The high half of n * word is the index: n = 10 and word 0x80000000 give 5.
        std::uint64_t m = n * next_u32();
        std::uint64_t index = m >> 32;
        auto low = static_cast<std::uint32_t>(m);
        // Only a low half this close to the top can carry, so a second word is drawn just then.
        if (low > static_cast<std::uint32_t>(0x100000000ull - n)) {
            std::uint64_t m2 = n * next_u32();
            if (std::uint64_t{low} + (m2 >> 32) > 0xFFFFFFFFull) ++index;
        }
        return index;
    }
    auto next64 = [&] {
        // Named first so the low word is drawn before the high one; within one expression the
        // order would be unspecified.
        std::uint64_t lo = next_u32();
        return lo | (std::uint64_t{next_u32()} << 32);
    };
    unsigned __int128 m = static_cast<unsigned __int128>(n) * next64();
    auto index = static_cast<std::uint64_t>(m >> 64);
    auto low = static_cast<std::uint64_t>(m);
    if (low > 0 - n) {
        unsigned __int128 m2 = static_cast<unsigned __int128>(n) * next64();
        if (static_cast<unsigned __int128>(low) + static_cast<std::uint64_t>(m2 >> 64) > ~0ull) ++index;
    }
    return index;
}

}  // namespace tv::solver::internal
