/*
 * Checks the streaming SipHash hashers against known reference values, then checks that splitting
 * the input, writing integers and finishing early keep the result consistent.
 */
#include "base/siphash.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

// The reference test setup: key 00 01 .. 0f, message 00 01 .. (len - 1).
template <class Hasher>
std::uint64_t reference_hash(std::size_t length) {
    // The key bytes 00 to 0f are read as two little-endian words, so byte 00 is the lowest of the
    // first.
    Hasher hasher(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
    std::vector<std::uint8_t> message(length);
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<std::uint8_t>(i);
    hasher.write(message);
    return hasher.finish();
}

TEST(SipHash, MatchesPublishedVectors) {
    EXPECT_EQ(reference_hash<SipHasher24>(0), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(reference_hash<SipHasher24>(15), 0xa129ca6149be45e5ULL);
    EXPECT_EQ(reference_hash<SipHasher13>(0), 0xabac0158050fc4dcULL);
}

TEST(SipHash, StreamingEqualsOneShotAtEverySplit) {
    // 37 bytes make four 8-byte blocks and a tail of 5, so the splits fall both on and inside
    // blocks, and the first and last split write an empty part.
    std::vector<std::uint8_t> message(37);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    SipHasher13 whole;
    whole.write(message);
    for (std::size_t split = 0; split <= message.size(); ++split) {
        SCOPED_TRACE(split);
        SipHasher13 parts;
        parts.write(std::span(message).first(split));
        parts.write(std::span(message).subspan(split));
        EXPECT_EQ(parts.finish(), whole.finish());
    }
}

TEST(SipHash, WriteU64IsLittleEndianBytes) {
    SipHasher13 a;
    a.write_u64(0x0102030405060708ULL);
    SipHasher13 b;
    const std::uint8_t bytes[] = {8, 7, 6, 5, 4, 3, 2, 1};
    b.write(bytes);
    EXPECT_EQ(a.finish(), b.finish());
}

TEST(SipHash, FinishDoesNotChangeTheHasher) {
    SipHasher13 hasher;
    hasher.write("abc");
    const std::uint64_t first = hasher.finish();
    EXPECT_EQ(hasher.finish(), first);
    // Writing after finish must continue from the same state, not start again.
    hasher.write("d");
    EXPECT_NE(hasher.finish(), first);
}

}  // namespace
}  // namespace tv::base
