#include <gtest/gtest.h>

#include <cstring>

#include "uv/pack/complete_layout.h"
#include "uv/pack/internal/gpu_search.h"
#include "uv/pack/pack_test_support.h"
#include "uv/pack/packer.h"
#include "uv/pack/unwrapped_islands.h"

namespace tv::uv::pack {
namespace {

// The placed islands and every symmetry copy they bring along, with the
// obstacles where they are.
std::vector<std::vector<test::PixelTriangle>> layout_of(const PackResult& result, const PackRequest& r) {
    std::vector<std::vector<test::PixelTriangle>> out;
    for (const PackInputIsland& input : r.islands) {
        if (input.rotation_mode == RotationMode::Fixed)
            out.push_back(test::pixel_triangles(input.island, r.texture_size));
    }
    for (std::size_t k = 0; k < result.islands.size(); ++k) {
        const std::uint32_t symmetry = r.islands[result.input_indices[k]].symmetry;
        for (std::uint32_t bits = 0; bits < 8; ++bits) {
            if ((bits & ~symmetry & kSymmetryCopyBits) != 0) continue;
            PackIsland copy = result.islands[k];
            for (Vec2& uv : copy.vertex_uvs) {
                if (bits & kSymmetryMirrorX) uv.x = 1.0f - uv.x;
                if (bits & kSymmetryMirrorY) uv.y = 1.0f - uv.y;
                if (bits & kSymmetryShift) uv.x += 1.0f;
            }
            out.push_back(test::pixel_triangles(copy, r.texture_size));
        }
    }
    return out;
}

std::unique_ptr<Packer> make_packer(const PackRequest& r, bool on_gpu) {
    if (!on_gpu) {
        auto cpu = CpuPacker::create(r);
        return cpu ? std::make_unique<CpuPacker>(std::move(*cpu)) : nullptr;
    }
    auto device = create_gpu_packer_device();
    if (!device) return nullptr;
    auto gpu = GpuPacker::create(r, std::move(*device));
    return gpu ? std::make_unique<GpuPacker>(std::move(*gpu)) : nullptr;
}

// Runs `r` to its end on each backend (its budget starting when its packer
// is made) and hands `check` the packer and its result; a packer that
// cannot be made, fails or has no result is a test failure.
template <class Check>
void on_both_backends(const PackRequest& r, Check check) {
    for (const bool on_gpu : {true, false}) {
        SCOPED_TRACE(on_gpu ? "GPU" : "CPU");
        const std::unique_ptr<Packer> packer = make_packer(r, on_gpu);
        ASSERT_TRUE(packer);
        test::run(*packer);
        ASSERT_FALSE(packer->failure()) << name(*packer->failure());
        const std::optional<PackResult> result = packer->result();
        ASSERT_TRUE(result);
        check(*packer, *result);
    }
}

// Unwrapped islands of the test meshes and random rectangles, alternating.
std::vector<PackInputIsland> unwraps_and_rects(std::size_t count, std::uint32_t seed) {
    static const std::vector<PackIsland> shapes = test::unwrapped_shapes();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> size(0.08f, 0.2f), pos(0.0f, 0.7f);
    std::vector<PackInputIsland> out = test::random_rects(count / 2, seed);
    for (std::size_t i = out.size(); i < count; ++i) {
        out.push_back(
            test::movable(test::fitted(shapes[(i * 7 + seed) % shapes.size()], size(rng), pos(rng), pos(rng))));
        out.back().flips_forbidden = i % 2 == 0;
    }
    return out;
}

// Both backends, on the same requests, give complete layouts whose islands
// and copies keep the padding, stay inside the packing rectangle and keep
// obstacles clear; the layouts themselves may differ.
TEST(GpuPacker, BackendsAgreeOnValidityOnUnwrapsAndRectangles) {
    struct Row {
        const char* name;
        PackRequest request;
    };
    std::vector<Row> rows;
    rows.push_back({"unwraps and rectangles", test::request(unwraps_and_rects(14, 3), 256, 2.0f)});
    {
        PackRequest r = test::request(unwraps_and_rects(10, 5), 256, 3.0f);
        r.islands[1].rotation_mode = RotationMode::Keep;
        r.islands[2].keep_scale = true;
        r.islands.push_back(test::movable(test::rect_island(0.3f, 0.3f, 0.3f, 0.2f), RotationMode::Fixed));
        rows.push_back({"an obstacle, kept rotation and scale", std::move(r)});
    }
    {
        PackRequest r = test::request(unwraps_and_rects(8, 7), 256, 2.0f);
        r.islands[0].symmetry = kSymmetryMirrorY;
        r.islands[5].symmetry = kSymmetryShift;
        r.packing_rect = {0, 0, 128, 256};
        rows.push_back({"mirrored and shifted copies", std::move(r)});
    }
    {
        PackRequest r = test::request(unwraps_and_rects(8, 11), 256, 1.5f);
        r.packing_rect = {64, 32, 160, 192};
        rows.push_back({"a rectangle inside the tile", std::move(r)});
    }
    {
        // Each island straight out of the unwrap fills the tile by itself.
        std::vector<PackInputIsland> islands;
        for (PackIsland island : test::unwrapped_shapes()) islands.push_back(test::movable(std::move(island)));
        rows.push_back({"islands straight out of the unwrap", test::request(std::move(islands), 256, 2.0f, 1.0)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PackRequest& r = row.request;
        on_both_backends(r, [&](Packer&, const PackResult& result) {
            EXPECT_EQ(result.failed, 0u);
            EXPECT_TRUE(test::inside_rect(result, r));
            EXPECT_GE(test::min_island_distance(layout_of(result, r)), r.pixel_padding - 1e-3);
        });
    }
}

// Hundreds of mixed islands: every one placed, inside the rectangle and
// no two closer than the padding (a raster check; a pairwise one is too
// slow at these counts).
TEST(GpuPacker, PlacesEveryMixedIslandApartByThePadding) {
    const PackRequest r = test::request(test::mixed_islands(500, 7), 1024, 2.0f, 2.0);
    std::unique_ptr<Packer> packer = make_packer(r, true);
    ASSERT_TRUE(packer);
    test::expect_complete_layout(*packer, r);
}

// A placed chart occupies only its cover band and a new one must keep its
// padding band clear of it: the padding lies once between two islands,
// and still at least in full, measured exactly on the triangles of islands
// turned by random angles, from a pixel to a dozen a side.
TEST(GpuPacker, TurnedIslandsOfAnySizeKeepAtLeastThePaddingBetweenThem) {
    for (const float padding : {0.5f, 1.0f, 2.5f}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        const PackRequest r = test::request(test::small_turned_islands(120, 17, 1.0f, 12.0f, 160), 160, padding, 2.0);
        std::unique_ptr<Packer> packer = make_packer(r, true);
        ASSERT_TRUE(packer);
        const auto result = test::expect_complete_layout(*packer, r);
        ASSERT_TRUE(result);
        EXPECT_GE(test::closest_islands(layout_of(*result, r), padding), padding - 1e-3);
    }
}

TEST(GpuPacker, AgreesWithTheCpuPackerOnValidity) {
    PackRequest r = test::request(test::random_rects(12, 4), 128, 2.0f);
    r.islands.push_back(test::movable(test::l_island(0.1f, 0.1f, 0.3f, 0.3f, 0.08f)));
    r.islands[0].symmetry = kSymmetryMirrorX;
    r.islands[1].flips_forbidden = false;
    on_both_backends(r, [&](Packer&, const PackResult& result) {
        EXPECT_EQ(result.failed, 0u);
        EXPECT_EQ(result.islands.size(), r.islands.size());
        EXPECT_TRUE(test::inside_rect(result, r));
        EXPECT_GE(test::min_island_distance(layout_of(result, r)), r.pixel_padding - 1e-3);
    });
}

// The coverage both packers report, in their progress and result, is the
// share of the tile the islands cover as placed, padding not counted: four
// keep-scale squares of a tenth of the tile's side and a fixed 0.2 x 0.1
// obstacle cover 6 %; islands the search grows cover what their new UVs
// say.
TEST(GpuPacker, BothReportTheShareOfTheTileTheIslandsCover) {
    struct Row {
        const char* name;
        PackRequest request;
        double fixed_share;
        std::optional<double> expected;
    };
    std::vector<Row> rows;
    {
        std::vector<PackInputIsland> squares;
        for (int i = 0; i < 4; ++i) {
            squares.push_back(test::movable(test::rect_island(0.1f * i, 0.0f, 0.1f, 0.1f)));
            squares.back().keep_scale = true;
        }
        squares.push_back(test::movable(test::rect_island(0.7f, 0.7f, 0.2f, 0.1f), RotationMode::Fixed));
        rows.push_back({"kept squares and an obstacle", test::request(std::move(squares), 256, 4.0f, 0.5), 0.02, 0.06});
    }
    rows.push_back({"grown rectangles", test::request(test::random_rects(6, 9), 256, 4.0f, 0.5), 0.0, std::nullopt});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PackRequest& r = row.request;
        on_both_backends(r, [&](Packer& packer, const PackResult& result) {
            ASSERT_EQ(result.failed, 0u);
            const double covered = test::covered_area(result, r.texture_size) / (256.0 * 256.0) + row.fixed_share;
            if (row.expected) {
                EXPECT_NEAR(covered, *row.expected, 1e-4);
            }
            EXPECT_NEAR(result.coverage, covered, 1e-4);
            EXPECT_NEAR(packer.progress().best_coverage, covered, 1e-4);
        });
    }
}

TEST(GpuPacker, ThePreviewEndsWithTheResultAndKeepsObstaclesInPlace) {
    PackRequest r = test::request(test::random_rects(6, 9), 128, 2.0f);
    r.islands.push_back(test::movable(test::rect_island(0.0f, 0.0f, 0.2f, 0.2f), RotationMode::Fixed));
    auto device = create_gpu_packer_device();
    ASSERT_TRUE(device) << device.error().message;
    auto preview = std::make_shared<PackPreview>();
    auto gpu = GpuPacker::create(r, std::move(*device), preview);
    ASSERT_TRUE(gpu) << gpu.error().message;
    {
        std::lock_guard lock(preview->lock);
        ASSERT_EQ(preview->transforms.size(), r.islands.size());
        for (const Transform& t : preview->transforms) EXPECT_FALSE(t.placed()) << "nothing placed yet";
    }
    test::run(*gpu);
    const auto result = gpu->result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->failed, 0u);
    std::lock_guard lock(preview->lock);
    for (std::size_t k = 0; k < result->islands.size(); ++k) {
        const std::size_t i = result->input_indices[k];
        const Transform& t = preview->transforms[i];
        ASSERT_TRUE(t.placed()) << "island " << i;
        const std::vector<Vec2>& from = r.islands[i].island.vertex_uvs;
        const std::vector<Vec2>& to = result->islands[k].vertex_uvs;
        for (std::size_t v = 0; v < from.size(); ++v) {
            EXPECT_NEAR(t.apply(from[v]).x, to[v].x, 1e-4) << "island " << i << " vertex " << v;
            EXPECT_NEAR(t.apply(from[v]).y, to[v].y, 1e-4) << "island " << i << " vertex " << v;
        }
    }
    EXPECT_EQ(preview->transforms.back(), Transform::affine(1, 0, 0, 1, 0, 0)) << "the fixed island";
}

// Past twice its budget (none here) the search ends with the complete
// layout it has, here the one of its first attempt, instead of searching on.
TEST(GpuPacker, APastBudgetEndsTheSearchWithTheCompleteLayoutItHas) {
    const PackRequest r = test::request(test::random_rects(10, 3), 256, 2.0f, 0.0);
    std::unique_ptr<Packer> packer = make_packer(r, true);
    ASSERT_TRUE(packer);
    std::atomic<bool> cancel{false};
    std::size_t steps = 0;
    for (; packer->stage() != PackStage::Complete && steps < 1000; ++steps) packer->step(cancel);
    EXPECT_EQ(packer->stage(), PackStage::Complete);
    ASSERT_FALSE(packer->failure());
    EXPECT_LE(steps, r.islands.size() + 1) << "one attempt of at most one step per chart, then the end";
    const auto result = packer->result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failed, 0u);
}

// Runs `r` to its end on the GPU search with `rates` and the query slice,
// timing it from the start; none when the search cannot be made.
struct TimedRun {
    std::optional<PackResult> result;
    double seconds = 0.0;
    std::uint64_t queries = 0;
};
std::optional<TimedRun> run_search(const PackRequest& r, const internal::WorkRates& rates,
                                   std::optional<Clock::duration> slice = internal::kQuerySlice) {
    auto device = create_gpu_packer_device();
    if (!device) return std::nullopt;
    PackRequest timed = r;
    timed.start = Clock::now();
    auto search = internal::GpuSearch::create(timed, std::move(*device), nullptr, slice, rates);
    if (!search) return std::nullopt;
    std::atomic<bool> cancel{false};
    while ((*search)->stage() != PackStage::Complete) (*search)->step(cancel);
    return TimedRun{.result = (*search)->result(),
                    .seconds = std::chrono::duration<double>(Clock::now() - *timed.start).count(),
                    .queries = (*search)->work_clock().tally().queries};
}

internal::WorkRates scaled(double factor) {
    internal::WorkRates r = internal::default_work_rates();
    for (double* rate : {&r.per_prepared_chart, &r.per_attempt, &r.per_attempt_chart, &r.per_query, &r.per_full_draw,
                         &r.per_batch, &r.per_candidate_pixel})
        *rate *= factor;
    return r;
}

// The same request packs to the same layout, bit for bit, whether the
// queries were sliced or not and however long the steps took: every choice
// of the search reads the modelled work, not the wall clock. The rates are
// those of a device twelve times slower than the default's, so that the
// model ends both runs well before the wall clock even while a whole test
// run loads the machine (at four times, CI's parallel tests let the wall
// clock end one of the runs first).
TEST(GpuPacker, TheSameRequestPacksToTheSameLayoutWithinItsBudget) {
    const PackRequest r = test::request(unwraps_and_rects(24, 11), 512, 2.0f, 3.0);
    std::vector<std::vector<Vec2>> first;
    for (const std::optional<Clock::duration> slice :
         {std::optional<Clock::duration>(internal::kQuerySlice), std::optional<Clock::duration>()}) {
        const auto run = run_search(r, scaled(12.0), slice);
        ASSERT_TRUE(run);
        EXPECT_LT(run->seconds, 3.0 * 1.5 + 1.0);
        EXPECT_GT(run->queries, 0u);
        ASSERT_TRUE(run->result);
        ASSERT_EQ(run->result->failed, 0u);
        std::vector<std::vector<Vec2>> uvs;
        for (const PackIsland& island : run->result->islands) uvs.push_back(island.vertex_uvs);
        if (first.empty()) {
            first = uvs;
            continue;
        }
        ASSERT_EQ(uvs.size(), first.size());
        for (std::size_t k = 0; k < uvs.size(); ++k) {
            ASSERT_EQ(uvs[k].size(), first[k].size());
            EXPECT_EQ(std::memcmp(uvs[k].data(), first[k].data(), uvs[k].size() * sizeof(Vec2)), 0) << "island " << k;
        }
    }
}

// A device far slower than the model (rates a thousandth of the default's)
// still ends within the budget: the wall clock cuts the search, with the
// complete layout it has.
TEST(GpuPacker, TheWallClockEndsASearchThatTheModelWouldCarryPastItsBudget) {
    const PackRequest r = test::request(unwraps_and_rects(24, 11), 512, 2.0f, 2.0);
    const auto run = run_search(r, scaled(0.001));
    ASSERT_TRUE(run);
    EXPECT_LT(run->seconds, 2.0 + 1.0) << "the budget, with a step and the final check to spare on a loaded machine";
    ASSERT_TRUE(run->result);
    EXPECT_EQ(run->result->failed, 0u);
}

// With every chart query paused after each dispatch, a cancel set between
// any two steps of a pack ends the very next one, with no layout.
TEST(GpuPacker, ACancelBetweenStepsOfAPausedQueryEndsTheNextStep) {
    const PackRequest r = test::request(test::random_rects(10, 3), 256, 2.0f, 60.0);
    for (const std::size_t steps_before : {1u, 2u, 5u, 20u}) {
        SCOPED_TRACE(steps_before);
        auto device = create_gpu_packer_device();
        ASSERT_TRUE(device) << device.error().message;
        auto search = internal::GpuSearch::create(r, std::move(*device), nullptr, Clock::duration::zero());
        ASSERT_TRUE(search) << search.error().message;
        std::atomic<bool> cancel{false};
        for (std::size_t k = 0; k < steps_before; ++k) {
            (*search)->step(cancel);
            ASSERT_NE((*search)->stage(), PackStage::Complete) << "the pack ended by itself";
        }
        cancel = true;
        (*search)->step(cancel);
        EXPECT_EQ((*search)->stage(), PackStage::Complete);
        EXPECT_EQ((*search)->failure(), PackerError::Cancelled);
        EXPECT_FALSE((*search)->result());
    }
}

TEST(GpuPacker, InvalidRequestsAreNotRetriedOnTheCpu) {
    auto device = create_gpu_packer_device();
    ASSERT_TRUE(device) << device.error().message;
    auto empty = GpuPacker::create(test::request({}), *device);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "invalid packer input: EmptyInput");
    EXPECT_FALSE(empty.error().fallback_allowed);
    PackRequest broken = test::request(test::random_rects(3, 1));
    broken.islands[2].island.corner_uv_vertices[0] = 99;
    auto malformed = GpuPacker::create(broken, *device);
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().message, "island 2 has invalid packer input: MalformedTopology");
    EXPECT_FALSE(malformed.error().fallback_allowed);
}

}  // namespace
}  // namespace tv::uv::pack
