/*
 * Reads and writes single bits by word and shift, and counts or compares whole words through
 * word_mask, which hides the bits past the end.
 */
#include "target/bit_vec.h"

#include <bit>

#include "base/assert.h"

namespace tv::target {
namespace {

// The bits of word w that belong to a vector of `size` bits.
std::uint32_t word_mask(std::uint64_t w, std::uint64_t size) {
    // For 40 bits, word 1 starts at bit 32 and has 8 live bits, so its mask is 0xFF; word 2 gets
    // 0.
    const std::uint64_t first = w * 32;
    if (first >= size) return 0;
    const std::uint64_t live = size - first;
    // A full word is handled apart because shifting a 32-bit value by 32 is undefined.
    return live >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << live) - 1u;
}

}  // namespace

BitVec::BitVec(std::uint64_t n) : bits(words_for(n), 0u), size(n) {}

bool BitVec::get(std::uint64_t i) const {
    TV_ASSERT(i < size && is_consistent());
    return ((bits[i / 32] >> (i % 32)) & 1u) != 0;
}

void BitVec::set(std::uint64_t i, bool value) {
    TV_ASSERT(i < size && is_consistent());
    const std::uint32_t bit = std::uint32_t{1} << (i % 32);
    if (value) {
        bits[i / 32] |= bit;
    } else {
        bits[i / 32] &= ~bit;
    }
}

std::uint64_t BitVec::count_ones() const {
    std::uint64_t count = 0;
    for (std::uint64_t w = 0; w < bits.size(); ++w) count += std::popcount(bits[w] & word_mask(w, size));
    return count;
}

bool operator==(const BitVec& a, const BitVec& b) {
    // Vectors with different word counts are unequal, even at the same size.
    if (a.size != b.size || a.bits.size() != b.bits.size()) return false;
    for (std::uint64_t w = 0; w < a.bits.size(); ++w) {
        const std::uint32_t mask = word_mask(w, a.size);
        if ((a.bits[w] & mask) != (b.bits[w] & mask)) return false;
    }
    return true;
}

}  // namespace tv::target
