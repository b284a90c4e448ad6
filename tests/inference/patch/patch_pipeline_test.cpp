// The pipeline's view fitting, its parameters, and its early failures.

#include "inference/patch/internal/patch_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "inference/patch/internal/learned_border_cache.h"
#include "inference/patch/internal/patch_view.h"
#include "patch_fixtures.h"

namespace tv::inference::patch {
namespace patch_pipeline_test {

// Checks how a view is brought to the pipeline's 256 x 256 size, how request parameters become
// pipeline parameters, and how a run fails before it needs models. Depth ramps make the fitting
// readable: a fitted depth tells which source column it was sampled from. The learned border tests
// share state that outlives a single call, since learned_view_borders keeps its last result, so
// they call forget_learned_borders before a run that must use the network. They tell a network
// pass from a kept result by counting how often the stop callback is asked.
constexpr float kInf = std::numeric_limits<float>::infinity();

// A view whose depth at column x is 1 + x (every row alike).
segmentation::SegmentationView column_ramp(std::int32_t width, std::int32_t height, std::uint32_t kind, float value) {
    segmentation::SegmentationView view;
    view.width = width;
    view.height = height;
    // Pixels are appended row by row, so column x of row y sits at y * width + x, and depth[0] and
    // depth[255] of a fitted view are the two ends of its first row.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) view.depth.push_back(1.0f + static_cast<float>(x));
    // Kind 0 is used below as perspective, with the value as a field of view in radians, and kind
    // 1 as orthographic, with the value as a width.
    view.camera.projection_kind = kind;
    view.camera.projection = value;
    return view;
}

TEST(ViewFittingTest, AViewOfThePipelineSizeStaysAsItIs) {
    segmentation::SegmentationView view = column_ramp(256, 256, 0, 0.75f);
    // Resampling turns NaN into plus infinity, as the depth-aware test below shows, so a NaN that
    // survives proves the pixels were not resampled.
    view.depth[7] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> before = view.depth;
    ASSERT_TRUE(fit_to_pipeline_view(view, PatchPipelineParams{}));
    EXPECT_EQ(view.camera.projection, 0.75f);
    EXPECT_TRUE(std::isnan(view.depth[7]));
    // NaN is unequal to itself, so the pixel is overwritten in both vectors before they are
    // compared as a whole.
    view.depth[7] = before[7] = 0.0f;
    EXPECT_EQ(view.depth, before);
}

TEST(ViewFittingTest, CropsToTheCentreAndNarrowsTheCamera) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::uint32_t kind;
        float value, expected_value;
        float first_column;  // depth of output column 0
    };
    const float fov = 0.75f;
    // Cropping 512 rows to 256 halves the image plane's extent, not the angle: the half-height
    // tan(0.375) = 0.394 becomes 0.197, which gives an angle of about 0.389 rather than 0.375.
    const float narrowed = 2.0f * std::atan(0.5f * std::tan(fov / 2.0f));
    // Sample positions run over column indices 0 to 511. The central half starts at 0.25 * 511 =
    // 127.75, where the ramp's depth is 128.75. A tall view loses rows only, so its first column
    // stays at depth 1.
    const Case cases[] = {
        {"wide perspective keeps its field of view", 512, 256, 0, fov, fov, 128.75f},
        {"wide orthographic halves its width", 512, 256, 1, 4.0f, 2.0f, 128.75f},
        {"tall perspective narrows its field of view", 256, 512, 0, fov, narrowed, 1.0f},
        {"tall orthographic keeps its width", 256, 512, 1, 4.0f, 4.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        segmentation::SegmentationView view = column_ramp(c.width, c.height, c.kind, c.value);
        ASSERT_TRUE(fit_to_pipeline_view(view, PatchPipelineParams{}));
        EXPECT_EQ(view.width, 256);
        EXPECT_EQ(view.height, 256);
        ASSERT_EQ(view.depth.size(), 256u * 256u);
        EXPECT_EQ(view.camera.projection_kind, c.kind);
        EXPECT_FLOAT_EQ(view.camera.projection, c.expected_value);
        // The output spans the central 256 source columns of a wide view.
        EXPECT_NEAR(view.depth[0], c.first_column, 1e-3f);
        // The wide view's last sample lies at 0.75 * 511 = 383.25, so the ends differ by 255.5,
        // which is 255 steps of 511 / 510. The tall view steps by exactly one column.
        EXPECT_NEAR(view.depth[255] - view.depth[0], 255.0f * (c.width > 256 ? 511.0f / 510.0f : 1.0f), 1e-2f);
    }
}

TEST(ViewFittingTest, DepthAwareSamplesMixOnlyNeighboursNearTheNearestDepth) {
    // Five columns fitted to four: column i samples x = 0.4 + 3.2 i / 3.
    struct Case {
        const char* name;
        std::vector<float> source;
        bool depth_aware;
        std::vector<float> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the first row x = 0.4 mixes 1 and 1.01 into 1.004, while x = 1.467 lies between 1.01 and
    // 10 and keeps 1.01. Without depth awareness the positions 0.4, 1.467, 2.533 and 3.6 round to
    // columns 0, 1, 3 and 4, so the NaN in column 3 comes out as plus infinity.
    const Case cases[] = {
        {"neighbours within 2 % mix, a step does not", {1.0f, 1.01f, 10, 10, 10}, true, {1.004f, 1.01f, 10, 10}},
        {"minus infinity stays, NaN becomes plus infinity", {-kInf, 1, 1, nan, nan}, true, {-kInf, 1, kInf, kInf}},
        {"nearest samples without depth awareness", {1.0f, 1.01f, 10, nan, 10}, false, {1.0f, 1.01f, kInf, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        segmentation::SegmentationView view;
        view.width = 5;
        view.height = 1;
        view.depth = c.source;
        ASSERT_TRUE(fit_view(view, 4, 1, c.depth_aware));
        ASSERT_EQ(view.depth.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // The difference of two equal infinities is NaN, which is within no tolerance, so
            // infinite depths are compared exactly. That also checks their sign.
            if (std::isinf(c.expected[i])) {
                EXPECT_EQ(view.depth[i], c.expected[i]) << i;
            } else {
                EXPECT_NEAR(view.depth[i], c.expected[i], 1e-5f) << i;
            }
        }
    }
}

TEST(ViewFittingTest, ADepthImageOfTheWrongLengthIsInvalidBeforeSegmentation) {
    segmentation::SegmentationView view = column_ramp(512, 256, 0, 0.75f);
    // One depth fewer than 512 * 256 breaks the rule that the depth image holds width * height
    // values.
    view.depth.pop_back();
    auto fitted = fit_to_pipeline_view(view, PatchPipelineParams{});
    ASSERT_FALSE(fitted);
    EXPECT_EQ(fitted.error().kind, solver::PatchSolverErrorKind::InvalidInput);
    // The whole run stops there too, with no models needed.
    std::atomic<bool> cancel{false};
    auto run = run_patch_inference(view, PatchPipelineParams{}, PatchModels{}, cancel);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, solver::PatchSolverErrorKind::InvalidInput);
    // The view is now well formed, so the depth length cannot be the reason for the error, and
    // cancellation has to be reported even though the models are empty.
    cancel = true;
    auto cancelled = run_patch_inference(column_ramp(256, 256, 0, 0.75f), PatchPipelineParams{}, PatchModels{}, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, solver::PatchSolverErrorKind::Cancelled);
}

TEST(PipelineParamsTest, BudgetsAreBoundedAndSwitchesFollowTheRequest) {
    struct Case {
        std::uint64_t samples, shortlist, expected_samples, expected_shortlist;
    };
    // Both budgets are held to 1 to 4096, and the shortlist also to the sample budget: 4 samples
    // with a shortlist of 32 give a shortlist of 4.
    for (const Case& c : {Case{256, 8, 256, 8}, Case{0, 0, 1, 1}, Case{9000, 5000, 4096, 4096}, Case{4, 32, 4, 4}}) {
        inference::requests::FillRequestParameters request;
        request.sample_budget = c.samples;
        request.shortlist_size = c.shortlist;
        const PatchPipelineParams params = pipeline_params(request);
        EXPECT_EQ(params.solver.sample_budget, c.expected_samples);
        EXPECT_EQ(params.solver.shortlist_size, c.expected_shortlist);
    }
    inference::requests::FillRequestParameters request;
    request.generate_complex_patches = true;
    request.skip_learned_fields = true;
    const PatchPipelineParams params = pipeline_params(request);
    EXPECT_TRUE(params.solver.standard_solver.generate_complex_patches);
    EXPECT_FALSE(params.solver.standard_solver.allow_odd_boundaries);
    EXPECT_TRUE(params.solver.complex_solver.generate_complex_patches);
    EXPECT_TRUE(params.segmentation.skip_learned_fields);
    // The fitting tests above write this 256 out in their expected crops and cameras, so a new
    // default size means working those numbers out again.
    EXPECT_EQ(params.view_width, 256u);
    EXPECT_TRUE(params.depth_aware_resampling);
}

// The cube seen from a corner, its three visible sides meeting in the view.
segmentation::SegmentationView cube_corner_view() {
    document::Camera camera = fixtures::front_camera();
    // The forward vector is the negated position, so the camera looks at the origin and sees the
    // sides facing +x, +y and +z.
    camera.position = {4.2f, 3.6f, 5.0f};
    camera.forward = {-4.2f, -3.6f, -5.0f};
    std::atomic<bool> cancel{false};
    // The depth image has a quarter of the viewport's size, so 1024 gives 256 x 256, the
    // pipeline's own size, and the view needs no fitting.
    auto image = render_depth_image(camera, 1024, 1024, fixtures::cube_target().get(), cancel);
    EXPECT_TRUE(image);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // above and this return keeps the missing image from being dereferenced.
    if (!image) return {};
    return patch_view(std::move(*image), RebuiltMesh{}, fixtures::front_parameters(), {});
}

TEST(LearnedBordersOfAViewTest, TheShippedNetworkCutsACubeSeenFromACornerAtItsEdges) {
    const auto& net = embedded_region_field_net();
    ASSERT_TRUE(net) << net.error();
    const segmentation::SegmentationView view = cube_corner_view();
    // An earlier test in the same process may have left borders for this very view, and those
    // would be returned without running the network.
    forget_learned_borders();
    const auto borders = learned_view_borders(view, PatchPipelineParams{}, *net);
    ASSERT_TRUE(borders);
    ASSERT_EQ(borders->size(), view.depth.size());
    std::size_t surface = 0, on_surface = 0, off_surface = 0;
    for (std::size_t i = 0; i < borders->size(); ++i) {
        const bool finite = std::isfinite(view.depth[i]);
        surface += finite ? 1 : 0;
        // The conditional picks which counter to increment. Pixels with either infinity count as
        // off the surface.
        if ((*borders)[i]) ++(finite ? on_surface : off_surface);
    }
    // The three visible sides meet along lines across the view: borders,
    // but few of the surface's pixels, and none off it.
    EXPECT_GT(on_surface, 100u);
    EXPECT_LT(on_surface, surface / 5);
    EXPECT_EQ(off_surface, 0u);
}

// Borders of `view` with the network's passes counted (each pass asks
// `stop` between its layers).
struct CountedBorders {
    std::optional<segmentation::LearnedBorders> borders;
    int stop_asked = 0;
};
// A zero count is how the tests recognise kept borders. This helper does not clear them, so the
// caller decides beforehand whether the network has to run.
CountedBorders counted_borders(const segmentation::SegmentationView& view, const PatchPipelineParams& params,
                               bool stop = false) {
    // Atomic, so the count stays right if the callback is asked from several threads at once.
    std::atomic<int> asked{0};
    auto borders = learned_view_borders(view, params, *embedded_region_field_net(), [&] {
        ++asked;
        return stop;
    });
    return {std::move(borders), asked.load()};
}

// Keeps `borders` as the network's for `view`, as learned_view_borders
// keeps what it made.
void keep_borders_of(const segmentation::SegmentationView& view, const PatchPipelineParams& params,
                     const segmentation::LearnedBorders& borders) {
    // The key has to equal the one learned_view_borders forms for this view, features included, or
    // the kept borders would not be found.
    const std::vector<segmentation::NormalFeature> features = segmentation::normal_features(view, params.segmentation);
    keep_learned_borders({.net = &*embedded_region_field_net(),
                          .features = features,
                          .depth = view.depth,
                          .width = view.width,
                          .height = view.height,
                          .params = params.learned},
                         borders);
}

TEST(LearnedBordersOfAViewTest, AnEqualViewTakesTheLastBordersAndAnyChangeRunsTheNetwork) {
    // The helpers dereference the network without checking it, so a failed load has to end the
    // test here.
    ASSERT_TRUE(embedded_region_field_net());
    const segmentation::SegmentationView view = cube_corner_view();
    forget_learned_borders();
    const CountedBorders first = counted_borders(view, PatchPipelineParams{});
    ASSERT_TRUE(first.borders);
    // Shows that a real pass does raise the count; without this the zero expected below would
    // prove nothing.
    EXPECT_GT(first.stop_asked, 0);
    const CountedBorders again = counted_borders(view, PatchPipelineParams{});
    EXPECT_EQ(again.stop_asked, 0) << "the network ran for the same view";
    EXPECT_EQ(again.borders, first.borders);

    // Each change runs the network again and gives what a fresh run gives.
    struct Case {
        const char* name;
        std::function<void(segmentation::SegmentationView&, PatchPipelineParams&)> change;
    };
    const Case cases[] = {
        {"one depth moved by one unit in the last place",
         [](auto& v, auto&) {
             const auto middle = v.depth.size() / 2 + static_cast<std::size_t>(v.width) / 2;
             // For 256 x 256 this is index 32768 + 128, the pixel at row 128, column 128, where
             // the cube is hit. The depth must be finite, since nextafter leaves plus infinity
             // unchanged and the case would then change nothing.
             v.depth[middle] = std::nextafter(v.depth[middle], kInf);
         }},
        {"one pixel's depth gone", [](auto& v, auto&) { v.depth[v.depth.size() / 2 + 17] = kInf; }},
        {"the borders' merge threshold", [](auto&, auto& p) { p.learned.merge_threshold = 0.5f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a copy and default parameters keeps one case's change out of the next.
        segmentation::SegmentationView changed = view;
        PatchPipelineParams params;
        c.change(changed, params);
        // The unchanged view's borders kept again (without a pass of the
        // network, the costly part of this test), and taken for it.
        keep_borders_of(view, PatchPipelineParams{}, *first.borders);
        ASSERT_EQ(counted_borders(view, PatchPipelineParams{}).stop_asked, 0);
        const CountedBorders kept_changed = counted_borders(changed, params);
        EXPECT_GT(kept_changed.stop_asked, 0) << "the kept borders were taken for another view";
        // Drops what the changed view's run has just kept; otherwise the next call would return
        // those borders and the comparison would be of a result with itself.
        forget_learned_borders();
        const CountedBorders fresh = counted_borders(changed, params);
        ASSERT_TRUE(fresh.borders);
        EXPECT_EQ(kept_changed.borders, fresh.borders);
    }
}

TEST(LearnedBordersOfAViewTest, StoppedPassesKeepNothing) {
    ASSERT_TRUE(embedded_region_field_net());
    const segmentation::SegmentationView view = cube_corner_view();
    forget_learned_borders();
    EXPECT_FALSE(counted_borders(view, PatchPipelineParams{}, /*stop=*/true).borders);
    // The same view is asked for again, so borders kept from the stopped pass would show up as a
    // count of zero.
    const CountedBorders next = counted_borders(view, PatchPipelineParams{});
    EXPECT_GT(next.stop_asked, 0);
    EXPECT_TRUE(next.borders);
}

}  // namespace patch_pipeline_test
}  // namespace tv::inference::patch
