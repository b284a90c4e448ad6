#pragma once

// A small ChaCha stream generator for the GPU packer's attempt shuffles: the
// same seed always gives the same orders, on every platform and build.

#include <array>
#include <cstdint>

namespace tv::uv::pack::internal {

// The ChaCha block function with `rounds` rounds (20 for ChaCha20): the 16
// output words of the block at `counter` (the RFC 8439 state layout).
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint32_t counter,
                                           const std::array<std::uint32_t, 3>& nonce, int rounds);

// ChaCha12 keyed by a 64-bit seed (key words 0 and 1, the rest and the nonce
// zero), read word by word from consecutive blocks.
class ChaChaRng {
public:
    explicit ChaChaRng(std::uint64_t seed);
    std::uint32_t next();
    // Uniform in [0, bound), bound > 0 (rejection keeps it unbiased).
    std::uint32_t below(std::uint32_t bound);

private:
    std::array<std::uint32_t, 8> key_{};
    std::array<std::uint32_t, 16> block_{};
    std::uint32_t counter_ = 0;
    std::uint32_t used_ = 16;
};

}  // namespace tv::uv::pack::internal
