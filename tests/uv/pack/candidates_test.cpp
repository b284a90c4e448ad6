/*
 * Pins down how a grid of candidate placements is counted, numbered and turned into transforms.
 * The counting helpers give the number of candidates, an index below that number decodes to a
 * position, rotation and signed scale, and the decoded value becomes a transform from which
 * mirrored or shifted copies derive. Most cases share one small grid whose 48 candidates can be
 * worked out by hand.
 */
#include "uv/pack/internal/candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tv::uv::pack::internal {
namespace {

// The margin of 2.5 takes 3 whole pixels on either side, so the rows come from (26 - 6) / 10 = 2.
TransformConfig grid_config() {
    // 3 columns, 2 rows, 4 rotations, flips: 48 candidates.
    TransformConfig c{.step_x = 8,
                      .step_y = 10,
                      .max_size_x = 30,
                      .max_size_y = 26,
                      .step_rot_rads = 1.5707964f,
                      .allow_flips = 1,
                      .scale = 2.0f,
                      .margin = 2.5f};
    // Filled in last because the count is derived from the fields set above.
    c.max_transforms = candidate_count(c);
    return c;
}

TEST(Candidates, CountsPerAxisRotationAndFlip) {
    EXPECT_EQ(rotation_count(kTwoPi), 1u);
    EXPECT_EQ(rotation_count(1.5707964f), 4u);
    EXPECT_EQ(rotation_count(kTwoPi / 16.0f), 16u);
    // A zero step means a single unrotated candidate, not a division by zero.
    EXPECT_EQ(rotation_count(0.0f), 1u);
    EXPECT_EQ(positions_along(30, 2.5f, 8), 3u);  // (30 - 6) / 8
    EXPECT_EQ(positions_along(4, 2.5f, 8), 1u);   // no room: still one position
    EXPECT_EQ(grid_config().max_transforms, 48u);
    TransformConfig huge{.step_x = 1,
                         .step_y = 1,
                         .max_size_x = 100000,
                         .max_size_y = 100000,
                         .step_rot_rads = kTwoPi / 64.0f,
                         .allow_flips = 1};
    // 100000 * 100000 positions times 128 orientations exceed 32 bits, so the count saturates
    // instead of wrapping to a small number.
    EXPECT_EQ(candidate_count(huge), 0xFFFFFFFFu);
}

TEST(Candidates, NaturalOrderRunsRowsThenColumnsThenFlipsThenRotations) {
    const TransformConfig c = grid_config();
    struct Case {
        std::uint32_t index;
        float tx, ty, rotation, scale;
    };
    const float quarter = 1.5707964f;
    // Rotation varies fastest, then flip every 4 indices, column every 8 and row every 24. Index
    // 23 = 2 * 8 + 4 + 3 is therefore column 2 (3 + 2 * 8 = 19), flipped, at three quarter turns.
    for (const Case& k : {Case{0, 3, 3, 0, 2}, Case{1, 3, 3, quarter, 2}, Case{4, 3, 3, 0, -2},
                          Case{7, 3, 3, 3 * quarter, -2}, Case{8, 11, 3, 0, 2}, Case{23, 19, 3, 3 * quarter, -2},
                          Case{24, 3, 13, 0, 2}, Case{47, 19, 13, 3 * quarter, -2}}) {
        SCOPED_TRACE(k.index);
        const DecodedCandidate d = decode_transform_idx(c, k.index);
        EXPECT_EQ(d.tx, k.tx);
        EXPECT_EQ(d.ty, k.ty);
        EXPECT_FLOAT_EQ(d.rotation, k.rotation);
        EXPECT_EQ(d.signed_scale, k.scale);
    }
}

TEST(Candidates, SeedOffsetsTheEnumerationAndWrapsWithoutOverflow) {
    TransformConfig natural = grid_config();
    for (std::uint32_t seed : {5u, 48u + 5u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        TransformConfig seeded = natural;
        seeded.seed = seed;
        for (std::uint32_t i = 0; i < natural.max_transforms; ++i) {
            // The sum is widened to 64 bits because 2^32 is not a multiple of 48: it leaves 16.
            // With seed 0xFFFFFFFF, index 1 must map to 16, where a wrapped 32-bit sum would give
            // 0.
            const std::uint32_t expected = static_cast<std::uint32_t>((std::uint64_t{i} + seed) % 48);
            const DecodedCandidate a = decode_transform_idx(seeded, i), b = decode_transform_idx(natural, expected);
            ASSERT_EQ(a.tx, b.tx) << seed << " " << i;
            ASSERT_EQ(a.ty, b.ty);
            ASSERT_EQ(a.rotation, b.rotation);
            ASSERT_EQ(a.signed_scale, b.signed_scale);
        }
    }
}

TEST(Candidates, TransformsReflectThenRotateThenTranslateAndCopiesMirrorTheImage) {
    // The negative sign carries the flip and the magnitude the size.
    const DecodedCandidate d{.tx = 40, .ty = 30, .rotation = std::numbers::pi_v<float> / 2, .signed_scale = -2};
    const Transform t = candidate_transform(d);
    // (1, 0) reflected to (-1, 0), turned a quarter to (0, -1), scaled, moved.
    const Vec2 p = t.apply({1, 0});
    EXPECT_NEAR(p.x, 40, 1e-5);
    EXPECT_NEAR(p.y, 28, 1e-5);
    const float cx = 64, cy = 50, shift = 256;
    for (std::uint32_t bits = 1; bits < 8; ++bits) {
        SCOPED_TRACE(bits);
        const Transform copy = copy_transform(t, bits, cx, cy, shift);
        for (Vec2 q : {Vec2{0, 0}, Vec2{3, -1}, Vec2{-2, 5}}) {
            Vec2 want = t.apply(q);
            if (bits & kSymmetryMirrorX) want.x = 2 * cx - want.x;
            if (bits & kSymmetryMirrorY) want.y = 2 * cy - want.y;
            // The shift comes after the mirrors: x = 40 mirrors to 2 * 64 - 40 = 88 and then moves
            // to 344.
            if (bits & kSymmetryShift) want.x += shift;
            const Vec2 got = copy.apply(q);
            EXPECT_NEAR(got.x, want.x, 1e-4);
            EXPECT_NEAR(got.y, want.y, 1e-4);
        }
    }
    // The mirror-X copy of the candidate has the columns the shaders build.
    const Transform mx = copy_transform(t, kSymmetryMirrorX, cx, cy, shift);
    const float c = std::cos(d.rotation), s = std::sin(d.rotation);
    EXPECT_FLOAT_EQ(mx.col0[0], -c * d.signed_scale);
    EXPECT_FLOAT_EQ(mx.col0[1], s * d.signed_scale);
    // Only the x column carries the flip's sign, so this one uses the plain magnitude 2.
    EXPECT_FLOAT_EQ(mx.col1[0], s * 2);
    EXPECT_FLOAT_EQ(mx.col1[1], c * 2);
}

}  // namespace
}  // namespace tv::uv::pack::internal
