// score_fill_candidate with the shipped trained weights, the loader's
// checks of the decoder weights, and how a failed load is reported.

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "fill_fixtures.h"
#include "inference/fill_scoring.h"
#include "models/model_files.h"
#include "solver/fill.h"
#include "weight_image.h"

namespace tv::inference {
namespace {

using fixtures::OwnedFill;

// Returns a value, so it has to use EXPECT_TRUE: gtest's ASSERT macros only work in functions that
// return void. A refused fill is recorded as a failure here and yields -1, below the 0 to 1 range
// of a score, so the caller's comparisons can still run.
float scorer_test_score(const OwnedFill& fill) {
    const auto scored = score_fill_candidate(fill.view());
    EXPECT_TRUE(scored);
    return scored ? scored->score : -1.0f;
}

TEST(FillScorerTest, ShippedWeightsPreferRegularQuadFills) {
    const OwnedFill square = fixtures::grid_fill(3, 3);
    // A shear about the line y = 1.5 that leaves y unchanged: a point at y = 3 moves right by 0.45
    // * 1.5 = 0.675, and one at y = 0 moves left by the same amount. The faces stay quads, so only
    // their shape can lower the score.
    const OwnedFill skewed = fixtures::grid_fill(3, 3, [](base::Vec2 p) {
        return base::Vec2{p.x + 0.45f * (p.y - 1.5f), p.y};
    });
    // The inner call runs first, so index 0 refers to the fill in which face 4 is already split.
    const OwnedFill with_triangles = fixtures::split_quad(fixtures::split_quad(square, 4), 0);
    const float square_score = scorer_test_score(square);
    EXPECT_GT(square_score, scorer_test_score(skewed));
    EXPECT_GT(square_score, scorer_test_score(with_triangles));
    // One quad against the two triangles of the same square.
    EXPECT_GT(scorer_test_score(fixtures::grid_fill(1, 1)),
              scorer_test_score(fixtures::split_quad(fixtures::grid_fill(1, 1), 0)));
    // The upper bound includes 1 because a large finite logit rounds to exactly 1.0f, as
    // SaturatedLogitsGiveZeroAndOne shows.
    EXPECT_GT(square_score, 0.5f);
    EXPECT_LE(square_score, 1.0f);
}

TEST(FillScorerTest, ReportsTrianglesAndRefusesBrokenFills) {
    const OwnedFill fill = fixtures::split_quad(fixtures::grid_fill(2, 2), 1);
    const auto scored = score_fill_candidate(fill.view());
    ASSERT_TRUE(scored);
    // Splitting one quad of the grid leaves two triangles, and the scorer counts both.
    EXPECT_EQ(scored->triangle_count, 2u);
    // Works on a copy so that only the boundary differs from the fill that was just scored. Two
    // entries cannot enclose an area, and the scorer must answer with an error instead of a
    // number.
    OwnedFill broken = fill;
    broken.boundary = {0, 1};
    const auto refused = score_fill_candidate(broken.view());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, solver::PatchSolverErrorKind::ComputationFailed);
}

TEST(FillScorerTest, ScoresTheSolversFillRecord) {
    const OwnedFill grid = fixtures::grid_fill(2, 2);
    solver::PatchFill fill;
    fill.boundary_loop = std::make_shared<const std::vector<std::uint8_t>>(grid.boundary);
    fill.corners = std::make_shared<const std::vector<std::uint8_t>>(grid.corners);
    fill.face_sizes = std::make_shared<const std::vector<std::uint8_t>>(grid.sizes);
    EXPECT_FALSE(score_patch_fill(fill));  // not laid out yet
    // The points are the only thing added between the refused call and the accepted one, which
    // ties the refusal to their absence.
    fill.layout_points = std::make_shared<const std::vector<base::Vec2>>(grid.points);
    const auto scored = score_patch_fill(fill);
    ASSERT_TRUE(scored);
    // Exact equality is intended: the solver's record and the fixture's view describe the same
    // geometry and must lead to the same computation.
    EXPECT_EQ(scored->score, scorer_test_score(grid));
}

TEST(FillScorerTest, FailedLoadIsLoggedOnceAndEveryScoreFails) {
    int loads = 0;
    // The loader counts its own calls, so the test can tell a remembered failure from a load that
    // is tried again for each score.
    FillScorer scorer([&loads]() -> std::expected<DecoderWeights, std::string> {
        ++loads;
        return std::unexpected("E36714a7d");
    });
    // Capturing starts after the scorer is constructed. The expected line is therefore only seen
    // if loading waits for the first score call.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(scorer.score(fixtures::grid_fill(2, 2).view()));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loads, 1);
    // Comparing the whole captured text also proves that the second and third calls logged
    // nothing.
    EXPECT_EQ(logged, "[fill-score] Cannot load the fill scoring weights: E36714a7d\n");
    EXPECT_EQ(scorer.unavailable(), "E36714a7d");
}

TEST(FillScorerTest, ConcurrentFirstCallsLoadAndLogOnce) {
    // Atomic because the loader would run on several threads at once if the scorer failed to guard
    // its first load.
    std::atomic<int> loads = 0;
    FillScorer scorer([&loads]() -> std::expected<DecoderWeights, std::string> {
        ++loads;
        // Keeps the first load running long enough for the other threads to call score while it is
        // still in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::unexpected("E6b60ac56");
    });
    const OwnedFill fill = fixtures::grid_fill(2, 2);
    testing::internal::CaptureStderr();
    {
        // Each jthread joins when the vector is destroyed at the end of this block, so all eight
        // calls have finished before the log and the counter are read. The scorer and the fill are
        // captured by reference and outlive the threads.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([&] { EXPECT_FALSE(scorer.score(fill.view())); });
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(std::ranges::count(logged, '\n'), 1) << logged;
}

TEST(FillScorerTest, EmbeddedScorerLoads) { EXPECT_EQ(embedded_fill_scorer().unavailable(), std::nullopt); }

// Builds a new image on each call, so one case's edits cannot reach the next.
fixtures::EditableImage shipped_decoder() {
    return fixtures::EditableImage::of(*models::embedded_model("fill_decoder.safetensors"), "fill_decoder");
}

// One edit of the shipped decoder image and the error text the loader must give for it; the label
// names the case in failure output.
struct DecoderImageCase {
    const char* what;
    std::function<void(fixtures::EditableImage&)> edit;
    std::string error;  // empty: loads
};

class DecoderWeightsLoadTest : public testing::TestWithParam<DecoderImageCase> {};

TEST_P(DecoderWeightsLoadTest, LoadsOrFailsWithItsCode) {
    fixtures::EditableImage image = shipped_decoder();
    GetParam().edit(image);
    const auto loaded = load_decoder_weights(image.bytes());
    fixtures::expect_loaded_or_refused(loaded, GetParam().what, GetParam().error);
}

// The cases change shapes, remove tensors or overwrite single values. Note the asymmetry of the
// two scalars: alpha may be 0 but not NaN, while beta may not be 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderWeightsLoadTest,
    testing::Values(DecoderImageCase{"shipped", [](auto&) {}, ""},
                    DecoderImageCase{"input of 300 rows",
                                     [](auto& i) {
                                         i.resize("input.weight", {300, 126});
                                     },
                                     "E6b60ac56"},
                    DecoderImageCase{"input of 7 rows",
                                     [](auto& i) {
                                         // Keeps the 126 columns, so the row count is the only
                                         // change. The golden tests load a width of 8, so 7 lies
                                         // just below a width that is accepted.
                                         i.resize("input.weight", {7, 126});
                                     },
                                     "E6b60ac56"},
                    DecoderImageCase{"input of one dimension", [](auto& i) { i.resize("input.weight", {48}); }, "2"},
                    DecoderImageCase{"no layer 0",
                                     [](auto& i) {
                                         for (int l = 0; l < 4; ++l)
                                             i.remove("layers_a." + std::to_string(l) + ".weight");
                                     },
                                     "E6b60ac56"},
                    DecoderImageCase{"mode 7", [](auto& i) { i.set("mode", {1}, {7.0f}); }, "E60383e1b"},
                    DecoderImageCase{"a refused name", [](auto& i) { i.resize("refused.1", {1}); }, "Ec3cfbaad"},
                    DecoderImageCase{"beta 0", [](auto& i) { i.set("beta", {1}, {0.0f}); }, "E36714a7d"},
                    DecoderImageCase{"alpha NaN", [](auto& i) { i.set("alpha", {1}, {std::nanf("")}); }, "E36714a7d"},
                    DecoderImageCase{"alpha 0", [](auto& i) { i.set("alpha", {1}, {0.0f}); }, ""},
                    DecoderImageCase{"three layers, decoder for four",
                                     [](auto& i) {
                                         // Removes the last layer from all three groups but leaves
                                         // the decoder sized for four, so the error names the
                                         // decoder tensor and not a layer.
                                         for (const char* part : {"a", "b", "c"})
                                             i.remove(std::string("layers_") + part + ".3.weight");
                                     },
                                     opaque_tensor_name("fill_decoder", "decoder.weight")},
                    DecoderImageCase{"three layers",
                                     [](auto& i) {
                                         for (const char* part : {"a", "b", "c"})
                                             i.remove(std::string("layers_") + part + ".3.weight");
                                         // Three layers of width 48 need 2 * 48 * 4 + 5 = 389
                                         // decoder columns; with that shape the shortened image
                                         // loads.
                                         i.resize("decoder.weight", {48, 2 * 48 * 4 + 5});
                                     },
                                     ""},
                    DecoderImageCase{"no mode: 23 inputs",
                                     [](auto& i) {
                                         i.remove("mode");
                                         // An image without a mode tensor loads as mode 0, which
                                         // takes 23 input columns instead of 126.
                                         i.resize("input.weight", {48, 23});
                                     },
                                     ""},
                    DecoderImageCase{"no mode but 126 inputs", [](auto& i) { i.remove("mode"); },
                                     opaque_tensor_name("fill_decoder", "input.weight")},
                    DecoderImageCase{"mode 6: 62 inputs, no pair layers",
                                     [](auto& i) {
                                         i.set("mode", {1}, {6.0f});
                                         // The column count has to follow the mode: 62 for mode 6,
                                         // against 126 for the shipped mode 15. This mode also
                                         // loads without the pair_dense weight.
                                         i.resize("input.weight", {48, 62});
                                         i.remove("pair_dense.0.weight");
                                     },
                                     ""}));

TEST(DecoderWeightsTest, NonFiniteRawOutputFails) {
    auto weights = load_decoder_weights(*models::embedded_model("fill_decoder.safetensors"));
    ASSERT_TRUE(weights);
    const OwnedFill fill = fixtures::grid_fill(2, 2);
    auto inputs = compute_fill_scoring_inputs(fill.view());
    ASSERT_TRUE(inputs);
    // The shipped weights have a corner layer, and the forward pass fails without these features.
    // Leaving them out would let the test pass without ever reaching the non-finite value.
    inputs->extended_face_features = compute_extended_face_features(fill.view(), inputs->face_features);
    for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        // Starts from the intact weights each time, so the NaN of the first round does not carry
        // over into the infinity round.
        DecoderWeights broken = *weights;
        broken.readout(0) = bad;
        EXPECT_FALSE(fill_scoring_forward(broken, *inputs)) << bad;
    }
}

// The scorer with the shipped weights shifted so far that the logit
// saturates the logistic map.
FillScorer scorer_with_shift(float alpha) {
    // alpha is captured by value because the scorer runs this loader later, after
    // scorer_with_shift has returned. A load error is passed on unchanged.
    return FillScorer([alpha]() -> std::expected<DecoderWeights, std::string> {
        auto weights = load_decoder_weights(*models::embedded_model("fill_decoder.safetensors"));
        if (weights) weights->alpha = alpha;
        return weights;
    });
}

TEST(FillScorerTest, SaturatedLogitsGiveZeroAndOne) {
    const OwnedFill fill = fixtures::grid_fill(2, 2);
    // A larger alpha lowers the logit, so 1e30 gives exactly 0 and -1e30 exactly 1. These logits
    // are huge but finite, and so are scored, unlike the raw outputs in NonFiniteRawOutputFails.
    for (const auto& [alpha, expected] : {std::pair{1e30f, 0.0f}, std::pair{-1e30f, 1.0f}}) {
        FillScorer scorer = scorer_with_shift(alpha);
        const auto scored = scorer.score(fill.view());
        ASSERT_TRUE(scored);
        EXPECT_EQ(scored->score, expected) << alpha;
    }
}

TEST(DecoderWeightsTest, DimensionsFollowTheImage) {
    fixtures::EditableImage image = shipped_decoder();
    for (const char* part : {"a", "b", "c"}) image.remove(std::string("layers_") + part + ".3.weight");
    image.resize("decoder.weight", {48, 2 * 48 * 4 + 5});
    image.remove("mode");
    image.resize("input.weight", {48, 23});
    const auto loaded = load_decoder_weights(image.bytes());
    ASSERT_TRUE(loaded) << loaded.error();
    // The layer count comes from the tensors present in the image, so removing layer 3 from each
    // group turns four layers into three.
    EXPECT_EQ(loaded->layer_count, 3u);
    EXPECT_EQ(loaded->layers_c.size(), 3u);
    EXPECT_EQ(loaded->mode, 0.0f);
    EXPECT_FALSE(loaded->has_corner_layer());
    EXPECT_FALSE(loaded->pair_dense);
    // Without a corner layer the extended features are not needed.
    const OwnedFill fill = fixtures::grid_fill(2, 2);
    const auto inputs = compute_fill_scoring_inputs(fill.view());
    ASSERT_TRUE(inputs);
    EXPECT_TRUE(fill_scoring_forward(*loaded, *inputs));
}

TEST(DecoderWeightsTest, CornerLayerNeedsTheExtendedFeatures) {
    const auto loaded = load_decoder_weights(*models::embedded_model("fill_decoder.safetensors"));
    ASSERT_TRUE(loaded);
    const OwnedFill fill = fixtures::grid_fill(2, 2);
    auto inputs = compute_fill_scoring_inputs(fill.view());
    ASSERT_TRUE(inputs);
    // The inputs are complete except for the extended features; the next call differs only in
    // having them.
    EXPECT_FALSE(fill_scoring_forward(*loaded, *inputs));
    inputs->extended_face_features = compute_extended_face_features(fill.view(), inputs->face_features);
    EXPECT_TRUE(fill_scoring_forward(*loaded, *inputs));
}

}  // namespace
}  // namespace tv::inference
