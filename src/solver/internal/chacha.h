#pragma once

// ChaCha12 as a random number generator: a 32-byte seed, block counter 0,
// stream 0, words handed out in order from buffers of four blocks.

#include <array>
#include <cstdint>

namespace tv::solver::internal {

class ChaCha12 {
public:
    explicit ChaCha12(const std::array<std::uint32_t, 8>& seed) : key_(seed) {}

    std::uint32_t next_u32();
    // A uniform index in [0, n) by the widening-multiply method; n > 0.
    std::uint64_t index_below(std::uint64_t n);

private:
    void refill();

    std::array<std::uint32_t, 8> key_;
    std::uint64_t counter_ = 0;
    std::array<std::uint32_t, 64> buffer_{};
    std::size_t used_ = 64;
};

}  // namespace tv::solver::internal
