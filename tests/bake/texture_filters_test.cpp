// Padding shapes and values, locked texels, and the occlusion smoothing's
// guide terms.

#include "bake/internal/texture_filters.h"

#include <gtest/gtest.h>

namespace tv::bake {
namespace {

using base::Vec3;

const std::atomic<bool> kNoCancel{false};

document::Texture gray(std::uint32_t size, std::uint8_t value) {
    return document::Texture{size, size, std::vector<std::uint8_t>(std::size_t{size} * size, value)};
}

// The texels padding wrote, as a picture: '#' covered, '+' written, '.' not.
std::string shape(const document::Texture& before, const document::Texture& after,
                  const std::vector<std::uint8_t>& coverage) {
    std::string out;
    for (std::uint32_t y = 0; y < after.height; ++y) {
        for (std::uint32_t x = 0; x < after.width; ++x) {
            const std::size_t i = std::size_t{y} * after.width + x;
            out += coverage[i] == kTexelCovered ? '#' : (after.data[i] != before.data[i] ? '+' : '.');
        }
        out += '\n';
    }
    return out;
}

TEST(Padding, GrowsOneTexelPerRoundInTheFourAxisDirections) {
    struct Row {
        std::uint32_t padding;
        const char* expected;
    };
    const Row rows[] = {
        {0, ".....\n.....\n..#..\n.....\n.....\n"},
        {1, ".....\n..+..\n.+#+.\n..+..\n.....\n"},
        {2, "..+..\n.+++.\n++#++\n.+++.\n..+..\n"},  // 13 texels: 1 + 4 + 8
    };
    for (const Row& row : rows) {
        document::Texture texture = gray(5, 0);
        texture.data[12] = 200;
        const document::Texture before = texture;
        std::vector<std::uint8_t> coverage(25, kTexelFree);
        coverage[12] = kTexelCovered;
        ASSERT_TRUE(pad_gray_texture(texture, coverage, row.padding, kNoCancel));
        EXPECT_EQ(shape(before, texture, coverage), row.expected) << row.padding;
        for (std::size_t i = 0; i < 25; ++i) {
            if (texture.data[i] != 0) {
                EXPECT_EQ(texture.data[i], 200) << i;
            }
        }
    }
}

TEST(Padding, AveragesCoveredNeighboursPerChannelAndTruncates) {
    // The centre texel has covered neighbours 10, 11, 10, 11: 10.5 -> 10.
    document::Texture texture{3, 3, std::vector<std::uint8_t>(36, 0)};
    std::vector<std::uint8_t> coverage(9, kTexelFree);
    const std::pair<std::size_t, std::uint8_t> neighbours[] = {{3, 10}, {5, 11}, {1, 10}, {7, 11}};
    for (const auto& [i, v] : neighbours) {
        coverage[i] = kTexelCovered;
        for (int c = 0; c < 4; ++c) texture.data[4 * i + c] = static_cast<std::uint8_t>(v + 100 * (c == 3));
    }
    ASSERT_TRUE(pad_rgba_texture(texture, coverage, 1, kNoCancel));
    EXPECT_EQ(texture.data[16], 10);
    EXPECT_EQ(texture.data[19], 110);
}

TEST(Padding, LockedTexelsAreNeitherWrittenNorRead) {
    // x: covered 100 | locked 7 | free | free
    document::Texture texture{4, 1, {100, 7, 0, 0}};
    const std::vector<std::uint8_t> coverage{kTexelCovered, kTexelLocked, kTexelFree, kTexelFree};
    ASSERT_TRUE(pad_gray_texture(texture, coverage, 3, kNoCancel));
    EXPECT_EQ(texture.data, (std::vector<std::uint8_t>{100, 7, 0, 0}));
}

TEST(Padding, CancelledStopsWithFalse) {
    document::Texture texture = gray(4, 0);
    std::vector<std::uint8_t> coverage(16, kTexelCovered);
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(pad_gray_texture(texture, coverage, 1, cancel));
    EXPECT_FALSE(denoise_occlusion_quality(texture, coverage, std::vector<Vec3>(16), std::vector<Vec3>(16), cancel));
}

TEST(Denoise, GuidesKeepEdgesAndLoneTexels) {
    struct Row {
        const char* name;
        Vec3 normal_b;
        float position_b;
        bool mixes;
    };
    const Row rows[] = {
        {"same surface", {0, 0, 1}, 0.0f, true},
        {"normals 90 degrees apart", {1, 0, 0}, 0.0f, false},
        {"positions far apart", {0, 0, 1}, 1000.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two covered texels side by side, values 0 and 200, plus a third
        // covered texel far away that sets the position scale.
        document::Texture texture{8, 1, {0, 200, 0, 0, 0, 0, 0, 90}};
        std::vector<std::uint8_t> coverage{1, 1, 0, 0, 0, 0, 0, 1};
        std::vector<Vec3> normals(8, Vec3{0, 0, 1});
        std::vector<Vec3> positions(8, Vec3{});
        normals[1] = row.normal_b;
        positions[1] = {row.position_b, 0, 0};
        positions[7] = {1, 0, 0};
        ASSERT_TRUE(denoise_occlusion_fast(texture, coverage, normals, positions, kNoCancel));
        if (row.mixes) {
            EXPECT_GT(texture.data[0], 0);
            EXPECT_LT(texture.data[1], 200);
        } else {
            EXPECT_EQ(texture.data[0], 0);
            EXPECT_EQ(texture.data[1], 200);
        }
        EXPECT_EQ(texture.data[7], 90);  // alone within its taps
        EXPECT_EQ(texture.data[3], 0);   // uncovered texels never change
    }
}

}  // namespace
}  // namespace tv::bake
