// Whole bakes on small scenes with known answers, the task's progress and
// its finish rules.

#include "bake/bake.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "bake/bake_scenes.h"
#include "base/notifications.h"
#include "document/model.h"
#include "document/task_service.h"
#include "support/target_shapes.h"

namespace tv::bake {
namespace {

using test::height_field;
using test::object;
using test::rgba;
using test::run_bake;
using test::texture_set;
using test::uv_square;

float flat(float, float) { return 0.0f; }

// The unit square cage at z = 0 with UVs filling tile (0, 0).
editmesh::Mesh unit_cage(float z = 0.0f) { return uv_square(2, {0, 0, z}, 1.0f, {0, 0}, 1.0f); }

// The plane spans -0.5 to 1.5 in x and y, wider than the unit cage, so rays at the cage's border
// still find it. With one colour at each vertex, interpolation gives that same colour back.
target::TargetGeometry colored_plane(float z, target::Rgb8 color) {
    return height_field(
        2, 1.0f, 0.5f, [z](float, float) { return z; }, [color](float, float) { return color; });
}

// Cage and target both lie at z = 0, so the projection has to accept a hit at distance zero. No
// geometry stands above the plane, so no occlusion ray is blocked.
TEST(Bake, FlatTargetUnderFlatCageBakesTheFlatNormalAndFullyOpenOcclusion) {
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(), {height_field(4, 1.0f, 0.25f, flat)}));
    const auto task = run_bake(std::move(objects), texture_set(16, false, true, true, 16));
    ASSERT_TRUE(task);
    ASSERT_EQ(task->udims().size(), 1u);
    const document::CpuUdim& udim = task->udims()[0];
    ASSERT_TRUE(udim.tangent_normal && udim.occlusion);
    // A domain that was not asked for leaves its texture unset, rather than a texture holding the
    // fill colour.
    EXPECT_FALSE(udim.color);
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            // x = y = 0 and z = 1: 127.5 truncates to 127.
            EXPECT_EQ(rgba(*udim.tangent_normal, x, y), (std::array<std::uint8_t, 4>{127, 127, 255, 255}));
            // Occlusion has one byte per texel, unlike the four-byte normal map read through rgba.
            EXPECT_EQ(udim.occlusion->data[y * 16 + x], 255) << x << "," << y;
        }
    }
}

// The target is a single quad with colours at its four corners, so the values in between come from
// interpolation alone. A linear ramp is reproduced exactly by interpolating over a triangle,
// whichever of the two triangles is hit.
TEST(Bake, ColourIsInterpolatedOverTheHitTriangle) {
    // Red grows with x and green with y, linearly: every texel shows the
    // colour of its own centre.
    const auto ramp = [](float x, float y) {
        return target::Rgb8{static_cast<std::uint8_t>(std::lround(255.0f * std::clamp(x, 0.0f, 1.0f))),
                            static_cast<std::uint8_t>(std::lround(255.0f * std::clamp(y, 0.0f, 1.0f))), 40};
    };
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(0.1f), {height_field(1, 1.0f, 0.0f, flat, ramp)}));
    const auto task = run_bake(std::move(objects), texture_set(8, true, false, false));
    ASSERT_TRUE(task && task->udims()[0].color);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const auto texel = rgba(*task->udims()[0].color, x, y);
            // Texel x has its centre at (x + 0.5) / 8. For x = 0 the expected value is 255 *
            // 0.0625 = 15.94, and the tolerance of 1 accepts either 15 or 16, so the check does
            // not depend on how the bake rounds.
            EXPECT_NEAR(texel[0], 255.0f * (x + 0.5f) / 8.0f, 1.0f) << x << "," << y;
            EXPECT_NEAR(texel[1], 255.0f * (y + 0.5f) / 8.0f, 1.0f) << x << "," << y;
            EXPECT_EQ(texel[2], 40);
            EXPECT_EQ(texel[3], 255);
        }
    }
}

TEST(Bake, TargetWithoutColoursBakesWhiteAndMissesKeepTheFill) {
    // The target covers x < 0.5 of the cage only.
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(0.1f),
                             {test_support::triangle_piece(
                                 {{-1, -1, 0}, {0.5f, -1, 0}, {0.5f, 2, 0}, {-1, -1, 0}, {0.5f, 2, 0}, {-1, 2, 0}})}));
    const auto task = run_bake(std::move(objects), texture_set(8, true, false, false));
    ASSERT_TRUE(task && task->udims()[0].color);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // The target's edge at 0.5 falls between two texel centres: column 3 is sampled at
            // 0.4375 and hits, column 4 at 0.5625 and misses. No centre lies on the edge itself,
            // where the result would hang on the intersection test. Missed texels keep the grey
            // fill of 128 with full alpha.
            const std::array<std::uint8_t, 4> expected = x < 4 ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                                                               : std::array<std::uint8_t, 4>{128, 128, 128, 255};
            EXPECT_EQ(rgba(*task->udims()[0].color, x, y), expected) << x << "," << y;
        }
    }
}

// A bumpy target under a plane, every domain, smoothing and padding: the
// bytes must not depend on how many threads the pool has.
std::vector<document::CpuUdim> bake_bumps(int threads) {
    // Parallel work started inside execute stays in this arena, so at most the given number of
    // threads takes part in it. Running the bake outside the lambda would use the default arena
    // and make the comparison of thread counts meaningless.
    tbb::task_arena arena(threads);
    std::vector<document::CpuUdim> udims;
    arena.execute([&] {
        const auto bumps = [](float x, float y) { return 0.08f * std::sin(9.0f * x) * std::cos(7.0f * y); };
        const auto tint = [](float x, float y) {
            // The field reaches from -0.2 to 1.2, and converting a negative float to an unsigned
            // byte is undefined, hence the fabs. The largest value is 1.2 * 200 = 240, which still
            // fits in a byte.
            return target::Rgb8{static_cast<std::uint8_t>(std::fabs(x) * 200.0f),
                                static_cast<std::uint8_t>(std::fabs(y) * 200.0f), 90};
        };
        std::vector<BakeObjectInput> objects;
        // The UVs of this object cover 0.1 to 0.9 and stay in tile (0, 0). The next object's run
        // from 1.2 to 1.7 in u and land in tile (1, 0), so the bake yields two tiles.
        objects.push_back(
            object(uv_square(3, {0, 0, 0.05f}, 1.0f, {0.1f, 0.1f}, 0.8f), {height_field(24, 1.0f, 0.2f, bumps, tint)}));
        objects.push_back(
            object(uv_square(2, {0, 0, 0.05f}, 1.0f, {1.2f, 0.1f}, 0.5f), {height_field(24, 1.0f, 0.2f, bumps, tint)}));
        const auto task =
            run_bake(std::move(objects), texture_set(32, true, true, true, 20, document::OcclusionDenoise::Quality, 2));
        // The maps are copied out because the task is destroyed when the lambda returns. If the
        // bake could not be prepared the vector stays empty, and the size check in the caller
        // stops the test.
        if (task) udims.assign(task->udims().begin(), task->udims().end());
    });
    return udims;
}

TEST(Bake, SameBytesForOneTwoAndEightThreads) {
    const auto one = bake_bumps(1);
    ASSERT_EQ(one.size(), 2u);
    for (const auto& udim : one) ASSERT_TRUE(udim.color && udim.tangent_normal && udim.occlusion);
    // The bumps must actually occlude something, or the comparison of
    // occlusion bytes proves little.
    const auto& occlusion = one[0].occlusion->data;
    EXPECT_LT(*std::min_element(occlusion.begin(), occlusion.end()), 250);
    // The comparison takes in whole tiles, so a single differing byte in the colour, normal or
    // occlusion map fails it.
    EXPECT_EQ(bake_bumps(2), one);
    EXPECT_EQ(bake_bumps(8), one);
}

// The bumps scene of the reference images at a hundredth of its size: small
// triangles must still occlude (an absolute parallel test once baked it all
// white while its normal map baked). Rays reach one unit and start 1e-4
// above the surface at any scale, so the maps agree closely, not to the bit.
TEST(Bake, SmallScenesOccludeLikeTheirFullSizeCopy) {
    // The checks inside use EXPECT because ASSERT macros can only return from a void function.
    // Without a task an empty tile is returned, and the ASSERT lines of the caller then stop the
    // test.
    auto bake_at = [](float scale) {
        const auto bumps = [scale](float x, float y) {
            // Coordinates are divided by the scale and the height is multiplied by it, so each
            // scale gives the same shape. At 0.01 the point x = 0.005 is evaluated as 0.5, the
            // middle of the bump.
            x /= scale, y /= scale;
            const float dx = x - 0.5f, dy = y - 0.5f;
            return scale * (0.25f * std::exp(-(dx * dx + dy * dy) * 30.0f) +
                            0.08f * std::sin(18.0f * x) * std::sin(14.0f * y));
        };
        std::vector<BakeObjectInput> objects;
        // Cage height, cage size and margin all carry the scale as well. At full size the surface
        // is about 0.27 high at (0.5, 0.5), above the cage at 0.2, so the target lies partly in
        // front of the cage and partly behind it.
        objects.push_back(object(uv_square(4, {0, 0, 0.2f * scale}, scale, {0.1f, 0.1f}, 0.8f),
                                 {height_field(64, scale, 0.3f * scale, bumps)}));
        const auto task = run_bake(std::move(objects), texture_set(32, false, true, true, 32));
        EXPECT_TRUE(task && task->udims().size() == 1 && task->udims()[0].occlusion);
        return task ? task->udims()[0] : document::CpuUdim{};
    };
    const document::CpuUdim full = bake_at(1.0f);
    ASSERT_TRUE(full.occlusion && full.tangent_normal);
    const auto& expected = full.occlusion->data;
    // The full-size map must contain clearly darkened texels. If both maps were white, the
    // comparison below would pass without showing any occlusion.
    ASSERT_LT(*std::min_element(expected.begin(), expected.end()), 200);
    for (const float scale : {0.01f, 0.1f}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const document::CpuUdim small = bake_at(scale);
        ASSERT_TRUE(small.occlusion && small.tangent_normal);
        const auto& got = small.occlusion->data;
        ASSERT_EQ(got.size(), expected.size());
        double total = 0.0;
        int far_apart = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const int difference = std::abs(int{got[i]} - int{expected[i]});
            total += difference;
            // A true comparison adds 1, so this counts the texels that differ by more than 64
            // levels.
            far_apart += difference > 64;
        }
        // Two limits work together: the mean difference keeps the map as a whole close, and the
        // count bounds the outliers that a mean would hide. A 32 x 32 map has 1024 texels, and
        // 1024 / 100 truncates to 10, so at most 9 of them may be far apart.
        EXPECT_LT(total / static_cast<double>(got.size()), 4.0);
        EXPECT_LT(far_apart, static_cast<int>(got.size() / 100));
    }
}

TEST(Bake, OcclusionSamplesOfZeroGiveOpenTexels) {
    // A roof right above the target would occlude every ray.
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(0.01f), {height_field(2, 1.0f, 0.5f, flat), colored_plane(0.3f, {})}));
    const auto task = run_bake(std::move(objects), texture_set(8, false, false, true, 0));
    ASSERT_TRUE(task && task->udims()[0].occlusion);
    // With no rays there is no share of open rays to compute, so the value has to be 255 outright.
    for (const std::uint8_t value : task->udims()[0].occlusion->data) EXPECT_EQ(value, 255);
}

TEST(Bake, RoofOccludesAndGeometryFartherThanOneUnitDoesNot) {
    // Rays leave with a cosine distribution: under a roof at height h only
    // rays with cos(theta) < h (probability h²) travel farther than one
    // unit before they reach it.
    struct Row {
        const char* name;
        float roof;
        std::uint8_t low, high;
    };
    // Under the near roof a ray escapes with probability 0.05² = 0.0025. One open ray out of 8
    // would give 255 / 8 = 31.875, stored as 31 when truncated, so the upper limit tolerates a
    // single escape. The far roof is 1.5 away, beyond the reach of one unit, so the value must be
    // exactly 255.
    for (const Row row : {Row{"near roof", 0.05f, 0, 31}, Row{"far roof", 1.5f, 255, 255}}) {
        SCOPED_TRACE(row.name);
        std::vector<BakeObjectInput> objects;
        // The roof faces down, towards the target, and is wider than any
        // ray can escape under.
        objects.push_back(
            object(unit_cage(-0.01f), {height_field(2, 1.0f, 0.5f, flat),
                                       height_field(2, 1.0f, 20.0f, [&](float, float) { return row.roof; })}));
        const auto task = run_bake(std::move(objects), texture_set(4, false, false, true, 8));
        ASSERT_TRUE(task && task->udims()[0].occlusion);
        for (const std::uint8_t value : task->udims()[0].occlusion->data) {
            EXPECT_GE(value, row.low);
            EXPECT_LE(value, row.high);
        }
    }
}

// Both orders are needed. Keeping the last hit would pass with the near plane last and fail with
// it first; keeping the first hit would do the opposite. Only a comparison of distances gives red
// in both runs.
TEST(Bake, BackwardProjectionKeepsTheNearestTargetWhateverTheListOrder) {
    // Both targets lie behind the cage; the nearer one (red) is listed
    // first, the farther one (green) last.
    for (const bool near_first : {true, false}) {
        SCOPED_TRACE(near_first ? "near first" : "near last");
        std::vector<target::TargetGeometry> targets{colored_plane(-0.1f, {255, 0, 0}),
                                                    colored_plane(-0.3f, {0, 255, 0})};
        if (!near_first) std::swap(targets[0], targets[1]);
        std::vector<BakeObjectInput> objects;
        objects.push_back(object(unit_cage(), std::move(targets)));
        const auto task = run_bake(std::move(objects), texture_set(4, true, false, false));
        ASSERT_TRUE(task && task->udims()[0].color);
        // The index walks all 16 texels of the 4 x 4 map: i % 4 is the column and i / 4 the row.
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(rgba(*task->udims()[0].color, i % 4, i / 4), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
        }
    }
}

TEST(Bake, SecondObjectsPaddingLeavesTheFirstObjectsTexelsAlone) {
    // Object A fills the left half of the tile over a red target, object B
    // the right half over a blue one; padding 4 from B's pass reaches into
    // A's half unless A's texels are kept.
    // Each object sees only its own target, so both cages may lie at the
    // same place.
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(0.1f), {colored_plane(0, {255, 0, 0})}));
    // Halving u puts this object on 0 to 0.5, which is columns 0 to 7 of the 16. The last of their
    // centres is at 7.5 / 16 = 0.469.
    for (auto& uv : objects.back().mesh.hdata.uvs) uv.x *= 0.5f;
    objects.push_back(object(unit_cage(0.1f), {colored_plane(0, {0, 0, 255})}));
    // The other object takes 0.5 to 1 and so starts at column 8, with its centre at 8.5 / 16 =
    // 0.531. Padding of 4 texels to its left would cover columns 4 to 7, which must stay red. Both
    // objects share tile (0, 0), so a single tile is expected.
    for (auto& uv : objects.back().mesh.hdata.uvs) uv.x = 0.5f + uv.x * 0.5f;
    const auto task =
        run_bake(std::move(objects), texture_set(16, true, false, false, 16, document::OcclusionDenoise::Off, 4));
    ASSERT_TRUE(task && task->udims().size() == 1 && task->udims()[0].color);
    const document::Texture& color = *task->udims()[0].color;
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const std::array<std::uint8_t, 4> expected =
                x < 8 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
            EXPECT_EQ(rgba(color, x, y), expected) << x << "," << y;
        }
    }
}

TEST(Bake, ObjectWithoutTilesIsSkippedAndLaterObjectsStillBake) {
    std::vector<BakeObjectInput> objects;
    // Every UV of the first object lies in tile (-1, 0), which is not baked.
    objects.push_back(object(uv_square(1, {0, 0, 0.1f}, 1.0f, {-1.0f, 0.0f}, 1.0f), {colored_plane(0, {255, 0, 0})}));
    objects.push_back(object(unit_cage(0.1f), {colored_plane(0, {0, 255, 0})}));
    // Occlusion is baked in a run of its own, so the skipped object is met once by the colour
    // domain and once by the occlusion domain.
    for (const bool occlusion : {false, true}) {
        SCOPED_TRACE(occlusion ? "occlusion" : "colour");
        std::vector<BakeObjectInput> copy;
        // A bake takes over its inputs, so each round needs fresh ones. The mesh is duplicated
        // through clone, while the targets are copied by being passed by value.
        for (const auto& o : objects) copy.push_back(object(o.mesh.clone(), o.targets));
        const auto task = run_bake(std::move(copy), texture_set(4, !occlusion, false, occlusion, 4));
        ASSERT_TRUE(task);
        // The object outside the baked range adds no tile, not even an empty one.
        ASSERT_EQ(task->udims().size(), 1u);
        const document::CpuUdim& udim = task->udims()[0];
        if (occlusion) {
            ASSERT_TRUE(udim.occlusion);
        } else {
            ASSERT_TRUE(udim.color);
            EXPECT_EQ(rgba(*udim.color, 1, 1), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
        }
    }
}

TEST(Bake, WorkBeyondTheLimitsIsRefusedUpFront) {
    // Zero, a negative value and the first value above the maximum are refused by bake_texture_set
    // itself, before any step runs. The objects have no targets, so the error cannot stem from
    // target data.
    for (const std::int32_t resolution : {0, -4, kMaxBakeResolution + 1}) {
        std::vector<BakeObjectInput> objects;
        objects.push_back(object(unit_cage(), {}));
        const auto task = bake_texture_set(std::move(objects), texture_set(resolution, true, true, true), 0);
        ASSERT_FALSE(task) << resolution;
        EXPECT_EQ(task.error(), BakeError::ResolutionOutOfRange);
    }
    // Two islands 70000 tiles apart would need a lookup grid of that size.
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(), {}));
    // This island lies in tile (70000, 0) and the other in (0, 0), so a grid spanning both would
    // be 70001 cells wide although just two of them are used. The limit therefore has to look at
    // the spread of the tiles, not at their number.
    objects.push_back(object(uv_square(1, {0, 0, 0}, 1.0f, {70000.0f, 0.0f}, 1.0f), {}));
    const auto task = bake_texture_set(std::move(objects), texture_set(4, true, true, true), 0);
    ASSERT_FALSE(task);
    EXPECT_EQ(task.error(), BakeError::TooManyTiles);
}

// --- Progress --------------------------------------------------------------------

TEST(BakeProgress, TitlesDetailsAndFractionsFollowTheDomains) {
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(), {height_field(2, 1.0f, 0.25f, flat)}));
    auto prepared = bake_texture_set(std::move(objects), texture_set(4, true, true, true, 16), 0);
    ASSERT_TRUE(prepared);
    BakeTask& task = **prepared;
    // Progress can be read before the first step and already names the first domain and object.
    EXPECT_EQ(task.progress(), (document::TaskProgress{"Baking Color (1/1)", "0%", 0.0f}));
    const std::atomic<bool> cancel{false};
    // A snapshot is taken after each step that returns true. The last of them already reads as
    // complete, so a caller sees that state before the step that returns false.
    std::vector<document::TaskProgress> seen;
    while (task.step(cancel)) seen.push_back(task.progress());
    EXPECT_EQ(seen.back(), (document::TaskProgress{"Finalizing", "Complete", 1.0f}));
    const auto first_of = [&](std::string_view title) {
        return std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return p.title == title; });
    };
    const auto normals = first_of("Baking Normals (1/1)");
    ASSERT_NE(normals, seen.end());
    // Each of the three domains owns a third of the bar, so normals begin at 1/3, once colour is
    // done. Occlusion begins at 2/3 or later, as its first snapshot may already include some
    // progress.
    EXPECT_FLOAT_EQ(normals->fraction, 1.0f / 3.0f);
    const auto occlusion = first_of("Baking Occlusion (1/1) - 16 samples");
    ASSERT_NE(occlusion, seen.end());
    EXPECT_GE(occlusion->fraction, 2.0f / 3.0f);
    // The fraction may stand still between steps but must not go back, including where one domain
    // hands over to the next.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].fraction, seen[i - 1].fraction) << i;
}

// Every title and status the bake shows comes through the translate
// function, the values filled into the translated text.
TEST(BakeProgress, TheTextsReadInTheLanguageGiven) {
    // The transparent comparator std::less<> lets find take the string_view key without building a
    // string. The short texts keep their placeholders apart, which makes a missing or swapped
    // value visible in the result.
    const std::map<std::string, std::string, std::less<>> catalog = {
        {"bake.progress.color", "C %{object}|%{count}"},
        {"bake.progress.normals", "N %{object}|%{count}"},
        {"bake.progress.occlusion", "O %{object}|%{count}|%{samples}"},
        {"bake.progress.finalizing", "F"},
        {"bake.progress.complete", "K"},
        {"bake.progress.title", "B"},
        {"bake.progress.domain", "D %{current}|%{count}"},
    };
    const base::TranslateKey translate = [&](std::string_view key) {
        const auto found = catalog.find(key);
        // An unknown key comes back as itself, so a key that this catalog lacks would turn up
        // among the titles and fail the comparison.
        return found == catalog.end() ? std::string(key) : found->second;
    };
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(), {height_field(2, 1.0f, 0.25f, flat)}));
    auto prepared = bake_texture_set(std::move(objects), texture_set(4, true, true, true, 16), 0);
    ASSERT_TRUE(prepared);
    BakeTask& task = **prepared;
    task.set_translate(translate);
    // The set starts with the title shown before the first step, then collects one after each
    // step. Comparing the whole set also catches a title that was left untranslated.
    std::set<std::string> titles = {task.progress().title};
    const std::atomic<bool> cancel{false};
    while (task.step(cancel)) titles.insert(task.progress().title);
    EXPECT_EQ(titles, (std::set<std::string>{"C 1|1", "N 1|1", "O 1|1|16", "F"}));
    EXPECT_EQ(task.progress(), (document::TaskProgress{"F", "K", 1.0f}));

    // Without objects there is no object to number, so the progress falls back to the general
    // title with the domain count. Colour and normals are switched on, which makes it domain 1 of
    // 2.
    auto empty = bake_texture_set({}, texture_set(4, true, true, false), 0);
    ASSERT_TRUE(empty);
    (*empty)->set_translate(translate);
    EXPECT_EQ((*empty)->progress(), (document::TaskProgress{"B", "D 1|2", 0.0f}));
}

TEST(BakeProgress, WithoutDomainsOrObjects) {
    {
        // With no domain switched on, the very first step returns false and the progress reads as
        // complete. The tile that the UVs touch is still listed, with none of its textures set.
        std::vector<BakeObjectInput> objects;
        objects.push_back(object(unit_cage(), {height_field(2, 1.0f, 0.25f, flat)}));
        auto task = bake_texture_set(std::move(objects), texture_set(4, false, false, false), 0);
        ASSERT_TRUE(task);
        EXPECT_FALSE((*task)->step(std::atomic<bool>{false}));
        EXPECT_EQ((*task)->progress(), (document::TaskProgress{"Finalizing", "Complete", 1.0f}));
        ASSERT_EQ((*task)->udims().size(), 1u);
        EXPECT_FALSE((*task)->udims()[0].color || (*task)->udims()[0].tangent_normal || (*task)->udims()[0].occlusion);
    }
    {
        // Without objects no UV touches a tile, so the list stays empty although two domains are
        // on. The task is still created rather than refused.
        auto task = bake_texture_set({}, texture_set(4, true, true, false), 0);
        ASSERT_TRUE(task);
        EXPECT_EQ((*task)->progress(), (document::TaskProgress{"Baking", "Domain 1/2", 0.0f}));
        EXPECT_TRUE((*task)->udims().empty());
    }
}

// --- Finish --------------------------------------------------------------------------

struct Finished {
    document::Model model;
    std::vector<document::TaskNotice> notices;
};

// A model with three texture sets; the bake is made for the middle one
// (index 1), then `change` edits the model before finish runs.
Finished bake_and_finish(const std::function<void(document::Model&)>& change,
                         const base::TranslateKey& translate = nullptr) {
    Finished out;
    for (const char* name : {"A", "B", "C"}) {
        document::TextureSet set = texture_set(4, true, false, false);
        set.name = name;
        // The tile (7, 7) serves as a mark, since the bake itself produces tile (0, 0). A set that
        // still holds the mark afterwards was not written to.
        set.baked_udims = {document::CpuUdim{.tile = {7, 7}}};
        out.model.texture_sets.push_back(std::move(set));
    }
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(0.1f), {colored_plane(0, {1, 2, 3})}));
    auto task = bake_texture_set(std::move(objects), out.model.texture_sets[1], 1);
    EXPECT_TRUE(task);
    // An EXPECT does not leave the function, and this one returns a value, so the early return
    // guards the uses of the task below. The caller then gets the model with its marks in place.
    if (!task) return out;
    (*task)->set_translate(translate);
    while ((*task)->step(std::atomic<bool>{false})) {
    }
    // The edit comes after the last step and before finish, so finish meets a document that
    // differs from the one the bake was started on. It has to find its texture set again instead
    // of relying on the index.
    change(out.model);
    (*task)->finish(out.model, out.notices);
    return out;
}

TEST(BakeFinish, StoresIntoTheTextureSetItWasStartedFor) {
    // Set A removed: B is now at index 0 and C at the bake's index 1.
    const Finished f = bake_and_finish([](document::Model& m) { m.texture_sets.erase(m.texture_sets.begin()); });
    ASSERT_EQ(f.model.texture_sets.size(), 2u);
    EXPECT_TRUE(f.notices.empty());
    // One entry means that the new tile replaced the mark and was not appended to it.
    ASSERT_EQ(f.model.texture_sets[0].baked_udims.size(), 1u);
    EXPECT_EQ(f.model.texture_sets[0].baked_udims[0].tile, (std::array<std::int32_t, 2>{0, 0}));
    ASSERT_TRUE(f.model.texture_sets[0].baked_udims[0].color);
    EXPECT_EQ(rgba(*f.model.texture_sets[0].baked_udims[0].color, 0, 0), (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
    EXPECT_EQ(f.model.texture_sets[1].baked_udims, (std::vector<document::CpuUdim>{{.tile = {7, 7}}}));
    // The stored maps are a new state of the set's maps; the other set's
    // stay as they were.
    EXPECT_EQ(f.model.texture_sets[0].maps_revision, 1u);
    // The helper assigns baked_udims directly, which leaves the revision at 0; storing the bake's
    // result raises it to 1 for the set written to.
    EXPECT_EQ(f.model.texture_sets[1].maps_revision, 0u);
}

TEST(BakeFinish, GoneOrResizedTextureSetLeavesTheDocumentAndTellsTheUser) {
    struct Row {
        const char* name;
        std::function<void(document::Model&)> change;
        const char* notice;
        // Null selects the built-in English texts, which the rows without a translate function
        // expect.
        base::TranslateKey translate = nullptr;
    };
    // Each notice's catalog text, its name filled in.
    const base::TranslateKey translate = [](std::string_view key) {
        if (key == "bake.discarded.set_gone") return std::string("%{name}: gone");
        if (key == "bake.discarded.resolution_changed") return std::string("%{name}: resized");
        return std::string(key);
    };
    const Row rows[] = {
        {"removed", [](document::Model& m) { m.texture_sets.erase(m.texture_sets.begin() + 1); },
         "The bake of 'B' was discarded: its texture set no longer exists."},
        {"resized",
         [](document::Model& m) {
             // The bake ran at 4 x 4, so its maps no longer fit a set that is now 8 x 8. The set
             // itself still exists, hence a notice that differs from the one for a removed set.
             m.texture_sets[1].resolution = {8, 8};
         },
         "The bake of 'B' was discarded: the texture set's resolution changed while it ran."},
        // A copy is another texture set (undo restores copies).
        {"replaced", [](document::Model& m) { m.texture_sets[1] = document::TextureSet(m.texture_sets[1]); },
         "The bake of 'B' was discarded: its texture set no longer exists."},
        {"removed, translated", [](document::Model& m) { m.texture_sets.erase(m.texture_sets.begin() + 1); }, "B: gone",
         translate},
        {"resized, translated",
         [](document::Model& m) {
             m.texture_sets[1].resolution = {8, 8};
         },
         "B: resized", translate},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Finished f = bake_and_finish(row.change, row.translate);
        ASSERT_EQ(f.notices.size(), 1u);
        EXPECT_EQ(f.notices[0], (document::TaskNotice{row.notice, 1}));
        // The surviving sets must still hold their mark, including the resized or replaced one, so
        // a discarded bake writes to none of them.
        for (const auto& set : f.model.texture_sets) {
            EXPECT_EQ(set.baked_udims, (std::vector<document::CpuUdim>{{.tile = {7, 7}}})) << set.name;
        }
    }
}

TEST(BakeFinish, CancelledBakeLeavesTheTilesByteIdentical) {
    document::Model model;
    document::TextureSet set = texture_set(64, true, true, true, 64);
    // The earlier tile has the same coordinates as the one this bake works on, and a 1 x 1 texture
    // with distinct bytes. A partly finished result written into the model would therefore replace
    // it and show up in the comparison.
    document::CpuUdim before{.tile = {0, 0}};
    before.color = document::Texture{1, 1, {9, 8, 7, 6}};
    set.baked_udims = {before};
    model.texture_sets.push_back(std::move(set));
    std::vector<BakeObjectInput> objects;
    objects.push_back(object(unit_cage(0.1f), {height_field(16, 1.0f, 0.2f, flat)}));
    auto task = bake_texture_set(std::move(objects), model.texture_sets[0], 0);
    ASSERT_TRUE(task);
    document::TaskService service;
    service.run_task(std::move(*task));
    // The pause gives the bake time to get under way before it is cancelled. The cancel below must
    // be accepted, so the task still has to be the service's current one at that point; shrinking
    // the scene or the sample count puts that at risk.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(service.try_cancel_current());
    base::Notifications notifications;
    service.collect(model, notifications);
    EXPECT_EQ(model.texture_sets[0].baked_udims, std::vector<document::CpuUdim>{before});
    // Once the cancelled task is collected, the service must report no progress, as it has no
    // current task left.
    EXPECT_FALSE(service.current_progress());
}

}  // namespace
}  // namespace tv::bake
