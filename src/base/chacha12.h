#pragma once

// ChaCha as a random number generator (the RFC 8439 block function). The
// same key always gives the same stream, on every platform and build.

#include <array>
#include <cstdint>

namespace tv::base {

// The ChaCha block function with `rounds` rounds (20 for ChaCha20): the 16
// output words of the block at `counter` (the RFC 8439 state layout).
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint32_t counter,
                                           const std::array<std::uint32_t, 3>& nonce, int rounds);

// ChaCha12 keyed by 8 words, nonce zero, read word by word from the blocks
// at counters 0, 1, 2, ...
class ChaCha12 {
public:
    explicit ChaCha12(const std::array<std::uint32_t, 8>& key) : key_(key) {}
    // Key words 0 and 1 from the low and high halves of `seed`, the rest 0.
    explicit ChaCha12(std::uint64_t seed)
        : key_{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)} {}

    std::uint32_t next_u32();

    // Two ways to draw uniformly from [0, n); each consumes the stream
    // differently, so a caller keeps the one its results were fixed with.
    // By widening multiply (with a second draw when the low half lands in
    // the biased zone); n > 0.
    std::uint64_t index_below(std::uint64_t n);
    // By rejecting draws above the largest multiple of n, then the
    // remainder; n > 0.
    std::uint32_t below_by_rejection(std::uint32_t n);

private:
    std::array<std::uint32_t, 8> key_;
    std::array<std::uint32_t, 16> block_{};
    std::uint32_t counter_ = 0;
    std::uint32_t used_ = 16;
};

}  // namespace tv::base
