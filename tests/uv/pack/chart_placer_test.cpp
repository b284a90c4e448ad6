#include "uv/pack/internal/chart_placer.h"

#include <gtest/gtest.h>

#include "platform/gpu/gpu_test_support.h"
#include "uv/pack/pack_test_support.h"

namespace tv::uv::pack::internal {
namespace {

// One attempt placed chart by chart, each query in slices of `slice`
// (none: in one call); `paused` counts the answers that were pauses.
Attempt run_attempt(ChartPlacer& placer, const GpuLayout& layout, const AttemptParams& params,
                    std::optional<Clock::duration> slice, std::size_t& paused) {
    Attempt a = begin_attempt(layout, params);
    const ChartQuery query = [&](Attempt& at, std::size_t chart) {
        auto answer = placer.place(at, chart, {.slice = slice});
        if (answer && answer->paused) ++paused;
        return answer;
    };
    for (std::size_t step = 0; a.done == 0 && step < 100000; ++step) {
        const auto ok = attempt_step(a, layout, query);
        EXPECT_TRUE(ok);
        if (!ok) break;
    }
    EXPECT_NE(a.done, 0) << "the attempt never ended";
    return a;
}

// The same attempt (its order, seeds and scale fixed by its parameters)
// with every chart's query paused after each dispatch and resumed in the
// next call places every chart where the whole queries do.
TEST(ChartPlacer, QueriesPausedAfterEveryDispatchPlaceTheAttemptAsWholeQueries) {
    gpu::Device device = gpu::test_support::headless_device();
    ASSERT_TRUE(device);
    PackRequest r = test::request(test::random_rects(7, 21), 128, 2.0f);
    r.islands.push_back(test::movable(test::l_island(0.1f, 0.1f, 0.3f, 0.3f, 0.1f)));
    r.islands[1].symmetry = kSymmetryMirrorX;
    r.islands[2].flips_forbidden = false;
    auto layout = prepare_gpu_layout(r, nullptr);
    ASSERT_TRUE(layout);
    struct Case {
        const char* name;
        AttemptParams params;
    } cases[] = {
        {"natural order", {.level = 4, .target_fill = 0.4f}},
        {"seeded shuffle", {.level = 4, .target_fill = 0.4f, .seed = 7}},
        {"seeded, longest side first", {.level = 5, .target_fill = 0.35f, .seed = 12345, .mode = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto placer = ChartPlacer::create(device, *layout);
        ASSERT_TRUE(placer) << placer.error();
        std::size_t whole_pauses = 0, split_pauses = 0;
        const Attempt whole = run_attempt(**placer, *layout, c.params, std::nullopt, whole_pauses);
        const Attempt split = run_attempt(**placer, *layout, c.params, Clock::duration::zero(), split_pauses);
        EXPECT_EQ(whole_pauses, 0u);
        EXPECT_GT(split_pauses, 0u) << "no query was split";
        EXPECT_GT(whole.gpu_placed, 0u) << "no chart was placed by the query";
        EXPECT_EQ(split.gpu_placed, whole.gpu_placed);
        EXPECT_EQ(split.status, whole.status);
        EXPECT_EQ(split.transforms, whole.transforms);
    }
}

// A cancel while a chart's query is paused ends the attempt's next step,
// and later attempts of the same placer start their queries afresh.
TEST(ChartPlacer, ACancelWhileAQueryIsPausedEndsTheNextStep) {
    gpu::Device device = gpu::test_support::headless_device();
    ASSERT_TRUE(device);
    const PackRequest r = test::request(test::random_rects(8, 4), 128, 2.0f);
    auto layout = prepare_gpu_layout(r, nullptr);
    ASSERT_TRUE(layout);
    auto placer = ChartPlacer::create(device, *layout);
    ASSERT_TRUE(placer) << placer.error();
    const AttemptParams params{.level = 4, .target_fill = 0.4f, .seed = 3};
    std::atomic<bool> cancel{false};
    const ChartQuery query = [&](Attempt& at, std::size_t chart) {
        return (*placer)->place(at, chart, {.cancel = &cancel, .slice = Clock::duration::zero()});
    };
    Attempt a = begin_attempt(*layout, params);
    for (std::size_t step = 0; a.done == 0 && !a.paused_query && step < 100000; ++step) {
        ASSERT_TRUE(attempt_step(a, *layout, query));
    }
    ASSERT_TRUE(a.paused_query) << "no query paused";
    const std::size_t position = a.position;
    cancel = true;
    EXPECT_EQ(attempt_step(a, *layout, query), std::unexpected(PackerError::Cancelled));
    EXPECT_EQ(a.position, position);
    EXPECT_FALSE(a.paused_query) << "a cancelled query is not resumed";

    std::size_t whole_pauses = 0, split_pauses = 0;
    const Attempt whole = run_attempt(**placer, *layout, params, std::nullopt, whole_pauses);
    const Attempt split = run_attempt(**placer, *layout, params, Clock::duration::zero(), split_pauses);
    EXPECT_EQ(split.status, whole.status);
    EXPECT_EQ(split.transforms, whole.transforms);
}

}  // namespace
}  // namespace tv::uv::pack::internal
