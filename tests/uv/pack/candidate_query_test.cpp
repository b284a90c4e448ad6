#include "uv/pack/internal/candidate_query.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/gpu/gpu_test_support.h"
#include "uv/pack/pack_test_support.h"

namespace tv::uv::pack::internal {
namespace {

// A square chart of side 6 centred on the origin with padding 1: its padded
// outline (band 1.5 wide) is the square of half-side 4.5.
constexpr float kHalf = 4.5f;

OutlineBand square_band() {
    auto t = triangulate_island(test::rect_island(-3, -3, 6, 6));
    EXPECT_TRUE(t);
    return build_outline_band(t->island, false, 1.5f, 36.0f);
}

struct Scene {
    std::uint32_t texture_w = 64, texture_h = 48;
    float rect_w = 64, rect_h = 48;
    std::vector<std::array<std::uint32_t, 4>> blocks;  // x, y, w, h of occupied pixels
    TransformConfig config;
};

// The placements a candidate brings along: the chart and its copies.
std::vector<std::pair<std::uint32_t, Vec2>> centres(const TransformConfig& c, Vec2 t, float shift) {
    std::vector<std::pair<std::uint32_t, Vec2>> out{{0u, t}};
    for (std::uint32_t bits = 1; bits < 8; ++bits) {
        if ((bits & ~c.symmetry_mode) != 0) continue;
        Transform m;
        m.col0 = {1, 0, 0, 0};
        m.col1 = {0, 1, 0, 0};
        m.col2 = {t.x, t.y, 1, 1};
        const Transform copy = copy_transform(m, bits, c.mirror_center_x, c.mirror_center_y, shift);
        out.push_back({bits, {copy.col2[0], copy.col2[1]}});
    }
    return out;
}

// The first candidate whose padded squares all stay in bounds, keep clear
// of the chart's own box and cover no occupied pixel.
std::optional<std::uint32_t> brute_force(const Scene& s, const std::vector<std::uint8_t>& occupied, float shift) {
    for (std::uint32_t i = 0; i < s.config.max_transforms; ++i) {
        const DecodedCandidate d = decode_transform_idx(s.config, i);
        bool ok = true;
        for (const auto& [bits, c] : centres(s.config, {d.tx, d.ty}, shift)) {
            const float bw = bits == 0 ? s.rect_w : static_cast<float>(s.texture_w);
            const float bh = bits == 0 ? s.rect_h : static_cast<float>(s.texture_h);
            if (c.x - kHalf < 0 || c.y - kHalf < 0 || c.x + kHalf >= bw || c.y + kHalf >= bh) ok = false;
            if (bits != 0 && std::abs(c.x - d.tx) < 2 * kHalf && std::abs(c.y - d.ty) < 2 * kHalf) ok = false;
            for (int y = static_cast<int>(std::floor(c.y - kHalf)); ok && y <= static_cast<int>(c.y + kHalf); ++y) {
                for (int x = static_cast<int>(std::floor(c.x - kHalf)); x <= static_cast<int>(c.x + kHalf); ++x) {
                    if (x >= 0 && y >= 0 && x < static_cast<int>(s.texture_w) && y < static_cast<int>(s.texture_h) &&
                        occupied[static_cast<std::size_t>(y) * s.texture_w + x]) {
                        ok = false;
                        break;
                    }
                }
            }
            if (!ok) break;
        }
        if (ok) return i;
    }
    return std::nullopt;
}

class CandidateQueryTest : public ::testing::Test {
protected:
    gpu::Device device = gpu::test_support::headless_device();
    OutlineBand band = square_band();

    // The GPU's answer for the scene and the brute-force one.
    std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> answers(Scene s) {
        auto pyramid = OccupancyPyramid::create(device, s.texture_w, s.texture_h);
        EXPECT_TRUE(pyramid);
        auto bits = Bitmap::create(s.texture_w, s.texture_h);
        std::vector<std::uint8_t> occupied(std::size_t{s.texture_w} * s.texture_h, 0);
        std::vector<Vec2> witnesses;
        for (const auto& [x0, y0, w, h] : s.blocks) {
            for (std::uint32_t y = y0; y < std::min(y0 + h, s.texture_h); ++y) {
                for (std::uint32_t x = x0; x < std::min(x0 + w, s.texture_w); ++x) {
                    bits->set(x, y);
                    occupied[std::size_t{y} * s.texture_w + x] = 1;
                }
            }
            witnesses.push_back({x0 + 0.5f * w, y0 + 0.5f * h});
        }
        pyramid->upload(*bits);
        const float shift = s.rect_w;
        const std::vector<OutlineBand> bands = {band};
        auto query =
            CandidateQuery::create(device, *pyramid, BoundaryGeometry::build(bands), {s.rect_w, s.rect_h}, shift);
        EXPECT_TRUE(query) << (query ? "" : query.error());
        const Box box = padded_box(band, 1.0f);
        query->set_charts(std::span(&s.config, 1), std::span(&box, 1));
        query->set_containment_points(witnesses);
        auto gpu = query->first_fit(0);
        EXPECT_TRUE(gpu);
        // The same query in slices of no time, one dispatch per call, gives
        // the same answer.
        const auto [split, calls] = split_answer(*query, 0, std::nullopt);
        EXPECT_EQ(split, gpu ? *gpu : std::nullopt) << "after " << calls << " calls";
        return {gpu ? *gpu : std::nullopt, brute_force(s, occupied, shift)};
    }

    // The square's query over a 128 x 96 scene with room only in its top
    // 16 rows (the fixture keeps the pyramid the query reads).
    std::optional<CandidateQuery> top_rows_query() {
        auto pyramid = OccupancyPyramid::create(device, 128, 96);
        if (!pyramid) return std::nullopt;
        auto bits = Bitmap::create(128, 96);
        for (std::uint32_t y = 0; y < 80; ++y)
            for (std::uint32_t x = 0; x < 128; ++x) bits->set(x, y);
        pyramid->upload(*bits);
        top_rows_pyramid.emplace(std::move(*pyramid));
        const std::vector<OutlineBand> bands = {band};
        auto query = CandidateQuery::create(device, *top_rows_pyramid, BoundaryGeometry::build(bands), {128, 96}, 128);
        if (!query) return std::nullopt;
        const TransformConfig c = config(128, 96);
        const Box box = padded_box(band, 1.0f);
        query->set_charts(std::span(&c, 1), std::span(&box, 1));
        return std::move(*query);
    }
    std::optional<OccupancyPyramid> top_rows_pyramid;

    // The answer of a query resumed until it ends, one dispatch of one
    // workgroup per call, and how many calls it took.
    static std::pair<std::optional<std::uint32_t>, std::size_t> split_answer(
        CandidateQuery& query, std::uint32_t chart, const std::optional<CandidateQuery::RowFilter>& filter) {
        // A dispatch timed against a slice of no time shrinks the next ones
        // to a single workgroup.
        CandidateQuery::Cursor warm_up{.chart = chart};
        EXPECT_TRUE(query.resume(warm_up, Clock::duration::zero(), filter));
        CandidateQuery::Cursor cursor{.chart = chart};
        for (std::size_t calls = 1; calls < 100000; ++calls) {
            auto progress = query.resume(cursor, Clock::duration::zero(), filter);
            EXPECT_TRUE(progress);
            if (!progress) return {std::nullopt, calls};
            if (!progress->paused) return {progress->index, calls};
        }
        ADD_FAILURE() << "the query never ended";
        return {std::nullopt, 0};
    }

    static TransformConfig config(float rect_w, float rect_h) {
        TransformConfig c{.step_x = 1,
                          .step_y = 1,
                          .max_size_x = static_cast<std::uint32_t>(rect_w),
                          .max_size_y = static_cast<std::uint32_t>(rect_h),
                          .step_rot_rads = kTwoPi / 4,
                          .allow_flips = 1,
                          .scale = 1.0f,
                          .margin = 3.0f};
        c.max_transforms = candidate_count(c);
        return c;
    }
};

TEST_F(CandidateQueryTest, PadBoxMatchesTheBand) {
    const Box box = padded_box(band, 1.0f);
    EXPECT_NEAR(box[0], -kHalf, 1e-4);
    EXPECT_NEAR(box[3], kHalf, 1e-4);
    const Box half = padded_box(band, 0.5f);  // the band keeps its width in pixels
    EXPECT_NEAR(half[2], 1.5f + 1.5f, 1e-4);
}

TEST_F(CandidateQueryTest, EmptyFullAndBlockedScenes) {
    ASSERT_TRUE(device);
    Scene empty{.config = config(64, 48)};
    auto [gpu, cpu] = answers(empty);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(gpu, cpu);
    // Lowest row first, then leftmost: the padded square first fits at (5, 5).
    const DecodedCandidate first = decode_transform_idx(empty.config, *cpu);
    EXPECT_EQ(first.tx, 5.0f);
    EXPECT_EQ(first.ty, 5.0f);

    Scene full{.blocks = {{0, 0, 64, 48}}, .config = config(64, 48)};
    EXPECT_EQ(answers(full).first, std::nullopt);

    // A single pixel the outline never crosses, inside the square: found by
    // its inner point, not by the outline walk.
    Scene speck{.blocks = {{5, 5, 1, 1}}, .config = config(64, 48)};
    const auto [g, c] = answers(speck);
    EXPECT_EQ(g, c);
    ASSERT_TRUE(c);
    EXPECT_EQ(decode_transform_idx(speck.config, *c).tx, 11.0f) << "the first square clear of pixel (5, 5)";
}

TEST_F(CandidateQueryTest, AgreesWithBruteForceOnRandomScenesWithCopies) {
    ASSERT_TRUE(device);
    std::mt19937 rng(11);
    struct Layout {
        std::uint32_t symmetry;
        std::uint32_t texture_w;
        float rect_w;
    };
    const Layout layouts[] = {{0, 64, 64},
                              {kSymmetryMirrorX, 64, 64},
                              {kSymmetryMirrorY, 64, 64},
                              {kSymmetryMirrorX | kSymmetryMirrorY, 64, 64},
                              {kSymmetryShift, 64, 32},
                              {kSymmetryShift | kSymmetryMirrorX, 64, 32}};
    for (int round = 0; round < 8; ++round) {
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(testing::Message() << "round " << round << " symmetry " << layout.symmetry);
            Scene s{.texture_w = layout.texture_w, .rect_w = layout.rect_w, .config = config(layout.rect_w, 48)};
            s.config.symmetry_mode = layout.symmetry;
            s.config.mirror_center_x = layout.rect_w / 2;
            s.config.mirror_center_y = 24;
            s.config.seed = round % 2 ? static_cast<std::uint32_t>(rng()) : 0;
            std::uniform_int_distribution<std::uint32_t> x(0, layout.texture_w - 1), y(0, 47), size(1, 7);
            const int count = static_cast<int>(rng() % 12);
            for (int k = 0; k < count; ++k) s.blocks.push_back({x(rng), y(rng), size(rng), size(rng)});
            const auto [gpu, cpu] = answers(s);
            EXPECT_EQ(gpu, cpu);
        }
    }
}

// Rows whose free pixels cannot hold the chart are skipped without GPU
// work; the answer stays the one without the filter, a chart larger than
// every free row range gets none, and a cancelled run stops at once.
TEST_F(CandidateQueryTest, RowsWithoutRoomAndACancelledRunSkipTheGpuWork) {
    ASSERT_TRUE(device);
    auto pyramid = OccupancyPyramid::create(device, 64, 48);
    ASSERT_TRUE(pyramid);
    auto bits = Bitmap::create(64, 48);
    RowFreeCounts rows = RowFreeCounts::full(48, 64);
    auto block = triangulate_island(test::rect_island(0, 0, 64, 30));  // the lower 30 rows, full
    ASSERT_TRUE(block);
    rows.subtract(block->island, Transform::affine(1, 0, 0, 1, 0, 0));
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) bits->set(x, y);
    pyramid->upload(*bits);
    const std::vector<OutlineBand> bands = {band};
    auto query = CandidateQuery::create(device, *pyramid, BoundaryGeometry::build(bands), {64, 48}, 64);
    ASSERT_TRUE(query);
    TransformConfig c = config(64, 48);
    c.step_x = c.step_y = 1;
    c.max_transforms = candidate_count(c);
    const Box box = padded_box(band, 1.0f);
    query->set_charts(std::span(&c, 1), std::span(&box, 1));
    query->set_containment_points(std::vector<Vec2>{{32, 15}});
    const auto plain = query->first_fit(0);
    ASSERT_TRUE(plain && *plain);
    const CandidateQuery::RowFilter filter{.rows = &rows, .area = 36, .radius = std::hypot(kHalf, kHalf)};
    const auto filtered = query->first_fit(0, filter);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(*filtered, *plain);
    // Sliced, the filter skips the same batches and the answer stays.
    EXPECT_EQ(split_answer(*query, 0, filter).first, *plain);
    EXPECT_GE(decode_transform_idx(c, **plain).ty, 30.0f + kHalf);
    const CandidateQuery::RowFilter too_big{.rows = &rows, .area = 64 * 18 + 1, .radius = std::hypot(kHalf, kHalf)};
    const auto none = query->first_fit(0, too_big);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // A cancelled run stops before the next batch.
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(query->first_fit(0, std::nullopt, &cancel), std::unexpected(PackerError::Cancelled));
}

// A query with no answer for many thousands of candidates runs one
// dispatch per call when its slice is spent at once: each call returns
// paused having moved on, a cancel ends the next call, and the rest of the
// query still gives the answer of the whole.
TEST_F(CandidateQueryTest, ASlicedQueryPausesAfterEachDispatchAndHonoursACancelAtTheNext) {
    ASSERT_TRUE(device);
    auto query = top_rows_query();
    ASSERT_TRUE(query);
    const TransformConfig c = config(128, 96);
    const auto whole = query->first_fit(0);
    ASSERT_TRUE(whole && *whole);
    EXPECT_GE(decode_transform_idx(c, **whole).ty, 80.0f + kHalf);

    std::atomic<bool> cancel{false};
    CandidateQuery::Cursor cursor{.chart = 0};
    std::uint64_t last = 0;
    for (int call = 0; call < 3; ++call) {
        const auto progress = query->resume(cursor, Clock::duration::zero(), std::nullopt, &cancel);
        ASSERT_TRUE(progress);
        ASSERT_TRUE(progress->paused) << "call " << call;
        EXPECT_GT(cursor.next, last) << "each call dispatches once and moves on";
        EXPECT_EQ(cursor.next % 256, 0u) << "dispatches cover whole workgroups";
        last = cursor.next;
    }
    cancel = true;
    EXPECT_EQ(query->resume(cursor, Clock::duration::zero(), std::nullopt, &cancel),
              std::unexpected(PackerError::Cancelled));
    cancel = false;
    std::optional<std::uint32_t> answer;
    for (int call = 0; call < 10000; ++call) {
        const auto progress = query->resume(cursor, Clock::duration::zero(), std::nullopt, &cancel);
        ASSERT_TRUE(progress);
        if (progress->paused) continue;
        answer = progress->index;
        break;
    }
    EXPECT_EQ(answer, *whole);
}

// The work a query reports (batches dispatched, candidates tested up to the
// answer) is the same sliced or whole, and an allowance used up gives up at
// the next batch without dispatching it: the packer's clock of modelled work
// reads these, so they must not depend on how the dispatches were cut.
TEST_F(CandidateQueryTest, TheWorkOfAQueryIsTheSameSlicedOrWholeAndAnAllowanceEndsItAtABatch) {
    ASSERT_TRUE(device);
    auto query = top_rows_query();
    ASSERT_TRUE(query);

    CandidateQuery::Cursor whole{.chart = 0};
    const auto answer = query->resume(whole, std::nullopt);
    ASSERT_TRUE(answer && answer->index);
    EXPECT_EQ(whole.batches, 1u);
    EXPECT_EQ(whole.tested, *answer->index + 1u) << "one batch from the first candidate";

    CandidateQuery::Cursor sliced{.chart = 0};
    std::optional<std::uint32_t> index;
    for (int call = 0; call < 10000 && !index; ++call) {
        const auto progress = query->resume(sliced, Clock::duration::zero());
        ASSERT_TRUE(progress);
        if (!progress->paused) break;
        index = progress->index;
    }
    EXPECT_EQ(sliced.batches, whole.batches);
    EXPECT_EQ(sliced.tested, whole.tested);

    CandidateQuery::Cursor spent{.chart = 0};
    const auto none = query->resume(spent, std::nullopt, std::nullopt, nullptr, std::nullopt, 0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->index);
    EXPECT_FALSE(none->paused);
    EXPECT_EQ(spent.batches, 0u) << "nothing dispatched";
    CandidateQuery::Cursor within{.chart = 0};
    const auto started = query->resume(within, std::nullopt, std::nullopt, nullptr, std::nullopt, 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->index, answer->index) << "a batch once begun runs to its answer";
}

// An L chart turned and reflected: whatever the answer, its padded outline
// crosses no occupied pixel and stays in the rectangle, and it encloses no
// placed chart's inner point.
TEST_F(CandidateQueryTest, TurnedAndReflectedAnswersStayClear) {
    ASSERT_TRUE(device);
    auto t = triangulate_island(test::l_island(-10, -10, 20, 20, 6));
    ASSERT_TRUE(t);
    const std::vector<OutlineBand> bands = {build_outline_band(t->island, false, 1.5f, 20 * 6 + 14 * 6)};
    const Box box = padded_box(bands[0], 1.0f);
    std::mt19937 rng(5);
    int turned = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto pyramid = OccupancyPyramid::create(device, 96, 80);
        ASSERT_TRUE(pyramid);
        auto bits = Bitmap::create(96, 80);
        std::vector<Vec2> witnesses;
        std::uniform_int_distribution<std::uint32_t> x(0, 90), y(0, 74), size(1, 6);
        for (int k = 0; k < 25; ++k) {
            const std::uint32_t x0 = x(rng), y0 = y(rng), w = size(rng), h = size(rng);
            for (std::uint32_t j = y0; j < y0 + h; ++j)
                for (std::uint32_t i = x0; i < x0 + w; ++i) bits->set(i, j);
            witnesses.push_back({x0 + 0.5f * w, y0 + 0.5f * h});
        }
        pyramid->upload(*bits);
        auto query = CandidateQuery::create(device, *pyramid, BoundaryGeometry::build(bands), {96, 80}, 96);
        ASSERT_TRUE(query);
        TransformConfig c = config(96, 80);
        c.step_rot_rads = kTwoPi / 8;
        c.margin = 5.0f;
        c.seed = static_cast<std::uint32_t>(rng());
        c.max_transforms = candidate_count(c);
        query->set_charts(std::span(&c, 1), std::span(&box, 1));
        query->set_containment_points(witnesses);
        auto answer = query->first_fit(0);
        ASSERT_TRUE(answer);
        if (!*answer) continue;
        const DecodedCandidate d = decode_transform_idx(c, **answer);
        turned += d.rotation != 0.0f || d.signed_scale < 0;
        const Transform m = candidate_transform(d);
        auto place = [&](const BandVertex& v) {
            const Vec2 p = m.apply(v.base);
            const Vec2 o = m.apply(v.offset);
            return Vec2{p.x + o.x - m.col2[0], p.y + o.y - m.col2[1]};
        };
        for (const auto& [a, b] : bands[0].segments) {
            const Vec2 p0 = place(a), p1 = place(b);
            for (int k = 0; k <= 200; ++k) {
                const float f = k / 200.0f;
                const Vec2 p{p0.x + (p1.x - p0.x) * f, p0.y + (p1.y - p0.y) * f};
                ASSERT_GE(p.x, 0.0f);
                ASSERT_GE(p.y, 0.0f);
                ASSERT_LT(p.x, 96.0f);
                ASSERT_LT(p.y, 80.0f);
                ASSERT_FALSE(bits->get(static_cast<std::uint64_t>(p.x), static_cast<std::uint64_t>(p.y)))
                    << "outline at " << p.x << ", " << p.y;
            }
        }
        for (const Vec2 w : witnesses) {
            bool inside = false;
            for (const auto& [a, b] : bands[0].segments) {
                const Vec2 p0 = place(a), p1 = place(b);
                if ((p0.y > w.y) != (p1.y > w.y) && w.x < p0.x + (w.y - p0.y) * (p1.x - p0.x) / (p1.y - p0.y))
                    inside = !inside;
            }
            EXPECT_FALSE(inside) << "encloses the chart at " << w.x << ", " << w.y;
        }
    }
    EXPECT_GT(turned, 0) << "no answer was turned or reflected";
}

}  // namespace
}  // namespace tv::uv::pack::internal
