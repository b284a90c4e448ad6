#include "target/bit_vec.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tv::target {
namespace {

TEST(BitVec, WordCountIsCeilOfSizeOver32) {
    struct Row {
        std::uint64_t bits;
        std::uint64_t words;
    };
    for (const Row row : {Row{0, 0}, Row{1, 1}, Row{31, 1}, Row{32, 1}, Row{33, 2}, Row{64, 2}, Row{65, 3}}) {
        SCOPED_TRACE(row.bits);
        EXPECT_EQ(BitVec::words_for(row.bits), row.words);
        const BitVec v(row.bits);
        EXPECT_EQ(v.bits.size(), row.words);
        EXPECT_TRUE(v.is_consistent());
        EXPECT_EQ(v.count_ones(), 0u);
    }
}

// Bit i is bit i % 32 of word i / 32, least significant first: the layout
// files carry.
TEST(BitVec, BitsLiveInTheirWordLeastSignificantFirst) {
    BitVec v(70);
    v.set(0, true);
    v.set(31, true);
    v.set(32, true);
    v.set(69, true);
    EXPECT_EQ(v.bits, (std::vector<std::uint32_t>{0x80000001u, 0x00000001u, 0x00000020u}));
    EXPECT_TRUE(v.get(31));
    EXPECT_FALSE(v.get(30));
    EXPECT_EQ(v.count_ones(), 4u);
    v.set(31, false);
    EXPECT_EQ(v.bits[0], 0x00000001u);
}

// Files may carry garbage beyond `size` in the last word; it is not part of
// the value.
TEST(BitVec, BitsBeyondSizeAreIgnoredByCountAndEquality) {
    BitVec clean(33);
    clean.set(32, true);
    BitVec dirty = clean;
    dirty.bits[1] |= 0xFFFFFFFEu;
    EXPECT_EQ(dirty.count_ones(), 1u);
    EXPECT_EQ(dirty, clean);
    dirty.bits[1] = 0;
    EXPECT_NE(dirty, clean);
    // A full last word has nothing beyond size.
    BitVec full(32);
    full.bits[0] = 0xFFFFFFFFu;
    EXPECT_EQ(full.count_ones(), 32u);
}

TEST(BitVec, SizesMustMatchForEquality) {
    EXPECT_NE(BitVec(3), BitVec(4));
    EXPECT_EQ(BitVec(0), BitVec());
}

}  // namespace
}  // namespace tv::target
