#include "base/chacha12.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace tv::base {
namespace {

TEST(ChaCha, BlockFunctionMatchesTheRfc8439Vector) {
    // RFC 8439, section 2.3.2: key 00 01 .. 1f, nonce 00 00 00 09 00 00 00 4a
    // 00 00 00 00, block counter 1, 20 rounds.
    std::array<std::uint32_t, 8> key{};
    for (std::uint32_t i = 0; i < 8; ++i) {
        key[i] = (4 * i) | ((4 * i + 1) << 8) | ((4 * i + 2) << 16) | ((4 * i + 3) << 24);
    }
    const std::array<std::uint32_t, 16> expected = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                                    0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                                    0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                                    0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    EXPECT_EQ(chacha_block(key, 1, {0x09000000, 0x4a000000, 0}, 20), expected);
}

TEST(ChaCha, GeneratorReadsTheTwelveRoundBlocksInOrder) {
    const std::array<std::uint32_t, 8> key = {1, 2, 3, 4, 5, 6, 7, 0xdeadbeef};
    ChaCha12 from_key(key);
    for (std::uint32_t block = 0; block < 5; ++block) {
        const auto words = chacha_block(key, block, {}, 12);
        for (std::uint32_t word : words) ASSERT_EQ(from_key.next_u32(), word) << "block " << block;
    }
    // The 64-bit seed fills key words 0 and 1.
    ChaCha12 from_seed(0x0000000700000009ull);
    EXPECT_EQ(from_seed.next_u32(), chacha_block({9, 7}, 0, {}, 12)[0]);
}

TEST(ChaCha, GeneratorIsDeterministicAndBoundedDrawsStayInRange) {
    ChaCha12 a(0x123456789abcdefull), b(0x123456789abcdefull), c(0x123456789abcdeeull);
    bool differs = false;
    for (int i = 0; i < 40; ++i) {  // more than two blocks
        const std::uint32_t va = a.next_u32();
        EXPECT_EQ(va, b.next_u32());
        differs = differs || va != c.next_u32();
    }
    EXPECT_TRUE(differs);
    for (std::uint32_t bound : {1u, 2u, 3u, 7u, 0x80000001u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 50; ++i) {
            EXPECT_LT(a.below_by_rejection(bound), bound);
            EXPECT_LT(a.index_below(bound), bound);
        }
    }
    for (std::uint64_t bound : {0x100000000ull, 0x123456789abull, ~0ull}) {
        for (int i = 0; i < 50; ++i) EXPECT_LT(a.index_below(bound), bound);
    }
}

TEST(ChaCha, TheTwoRangeMethodsConsumeTheStreamAsFixed) {
    // Widening multiply: the high half of n · word, one word per draw when the
    // low half stays out of the biased zone; rejection: word mod n.
    const std::array<std::uint32_t, 8> key{};
    const auto words = chacha_block(key, 0, {}, 12);
    ChaCha12 multiply(key), reject(key);
    const std::uint64_t high = (std::uint64_t{10} * words[0]) >> 32;
    const std::uint64_t drawn = multiply.index_below(10);
    EXPECT_TRUE(drawn == high || drawn == high + 1);
    const std::uint32_t limit = static_cast<std::uint32_t>((std::uint64_t{1} << 32) / 10 * 10 - 1);
    ASSERT_LE(words[0], limit);  // this key's first word is accepted at once
    EXPECT_EQ(reject.below_by_rejection(10), words[0] % 10);
}

}  // namespace
}  // namespace tv::base
