#pragma once

// SipHash (Aumasson and Bernstein, "SipHash: a fast short-input PRF", 2012)
// as a streaming hasher. SipHash-1-3 with both keys zero gives the ids that
// the program derives from texts (notification ids, for one).

#include <cstdint>
#include <span>
#include <string_view>

namespace tv::base {

template <int kCompressionRounds, int kFinalizationRounds>
class SipHasher {
public:
    explicit SipHasher(std::uint64_t key0 = 0, std::uint64_t key1 = 0);

    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view bytes);
    void write_u8(std::uint8_t value);
    // Eight bytes, little-endian.
    void write_u64(std::uint64_t value);

    // The hash of every byte written so far; the hasher is left unchanged.
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t block);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;    // pending bytes, little-endian
    unsigned tail_length_ = 0;  // 0..7
    std::uint64_t length_ = 0;  // bytes written in all
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

}  // namespace tv::base
