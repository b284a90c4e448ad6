#pragma once

// A fixed-length array of bits packed into 32-bit words.
//
// Word layout: bit i lives in bits[i / 32] at bit position i % 32, least
// significant bit first. A vector of n bits has ceil(n / 32) words. Bits of
// the last word beyond `size` are not part of the value: every read here
// masks them, so files that carry garbage there still compare and count
// correctly. Vectors made here keep them clear.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tv::target {

struct BitVec {
    std::vector<std::uint32_t> bits;  // ceil(size / 32) words
    std::uint64_t size = 0;           // number of bits

    BitVec() = default;
    // n bits, all clear.
    explicit BitVec(std::uint64_t n);

    // Number of 32-bit words that hold n bits.
    static constexpr std::uint64_t words_for(std::uint64_t n) { return n / 32 + (n % 32 != 0 ? 1 : 0); }

    // Whether the word count matches `size`; the accessors below require it.
    bool is_consistent() const { return bits.size() == words_for(size); }

    // Precondition (asserted): i < size and the vector is consistent.
    bool get(std::uint64_t i) const;
    void set(std::uint64_t i, bool value);

    // Number of set bits among the first `size`.
    std::uint64_t count_ones() const;

    // Equal when the sizes and the first `size` bits are equal.
    friend bool operator==(const BitVec& a, const BitVec& b);
};

// Field names as stored, in declaration order.
inline constexpr std::array<std::string_view, 2> kBitVecFieldNames = {"bits", "size"};

}  // namespace tv::target
