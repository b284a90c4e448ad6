// The seam run: the stop rule's cases, the seeded visiting order, the
// bounded walk, ties, and cancellation.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "../weight_image.h"
#include "inference/seam/seam_model.h"
#include "inference/seam/seam_run.h"
#include "seam_fixtures.h"

namespace tv::inference::seam {
namespace {

// The row that leads with this expects index 2 for {NaN, 0.1, 0.9, 0.2}: a NaN is passed over as a
// value but still takes up a position.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

struct PeakCase {
    const char* name;
    std::vector<float> curve;
    double stop_confidence;
    // Held as double while the curve is float. The row that meets the limit exactly therefore
    // writes 0.9f: widened, that is about 0.89999998, so a plain 0.9 would lie just above the
    // curve's own value.
    double min_stop_confidence;
    // Index into curve, or nullopt when no entry qualifies as a stop.
    std::optional<std::size_t> peak;
};

TEST(SeamStopCurve, PeakCases) {
    // A plateau is reported at its first entry, and only when a lower value follows: 0.5, 0.5, 0.2
    // gives index 1, while a curve that ends level or rising gives nullopt. In {0.1, 0.3, 0.2,
    // 0.9, 0.5} the 0.3 lies (0.3 - 0.1) / (0.9 - 0.1) = 0.25 of the way up the range, under the
    // 0.5 asked for, so index 3 is expected.
    const PeakCase cases[] = {
        {"plateau peak", {0.1f, 0.5f, 0.5f, 0.2f}, 0.5, 0.3, 1},
        {"not high enough relative to the range", {0.1f, 0.5f, 0.5f, 0.2f}, 1.0, 0.3, std::nullopt},
        {"plateau runs to the end", {0.1f, 0.5f, 0.5f}, 0.5, 0.0, std::nullopt},
        {"flat curve keeps all", {0.3f, 0.3f, 0.3f}, 0.0, 0.0, std::nullopt},
        {"rising curve keeps all", {0.1f, 0.2f, 0.3f, 0.4f}, 0.0, 0.0, std::nullopt},
        {"empty", {}, 0.0, 0.0, std::nullopt},
        {"two entries", {0.1f, 0.9f}, 0.0, 0.0, std::nullopt},
        {"first peak too low, second taken", {0.1f, 0.3f, 0.2f, 0.9f, 0.5f}, 0.5, 0.0, 3},
        {"peak below the absolute confidence", {0.1f, 0.9f, 0.2f}, 0.5, 0.95, std::nullopt},
        {"absolute confidence reached exactly", {0.1f, 0.9f, 0.2f}, 0.5, 0.9f, 1},
        {"NaN ignored", {kNan, 0.1f, 0.9f, 0.2f}, 0.5, 0.0, 2},
        {"last entry never starts a rise", {0.5f, 0.4f, 0.9f}, 0.0, 0.0, std::nullopt},
    };
    for (const PeakCase& c : cases)
        EXPECT_EQ(stop_curve_peak(c.curve, c.stop_confidence, c.min_stop_confidence), c.peak) << c.name;
}

TEST(SeamStopCurve, EndsOnALongZigzag) {
    std::vector<float> curve;
    for (int i = 0; i < 200000; ++i) curve.push_back(i % 2 == 0 ? 0.1f : 0.2f);
    // The closing 1.0 stretches the range to 0.9, so each 0.2 peak reaches only about 0.11 of it
    // and is refused, and the 1.0 itself has no fall after it. The search has to get past nearly
    // 100000 refused peaks.
    curve.push_back(1.0f);
    EXPECT_EQ(stop_curve_peak(curve, 0.5, 0.0), std::nullopt);
}

TEST(SeamRun, VisitingOrderIsTheSeededShuffle) {
    // From an independent SplitMix64 Fisher-Yates with seed 9401.
    EXPECT_EQ(seam_visiting_order(12), (std::vector<std::uint32_t>{5, 3, 1, 4, 2, 9, 0, 10, 11, 6, 8, 7}));
    EXPECT_EQ(seam_visiting_order(1), (std::vector<std::uint32_t>{0}));
    const std::vector<std::uint32_t> order = seam_visiting_order(1000);
    // The set drops repeats, so a size of 1000 means that many different edges are visited.
    EXPECT_EQ(std::set<std::uint32_t>(order.begin(), order.end()).size(), 1000u);
}

SharedSeamNetwork random_model() {
    const auto model = load_seam_model(inference::fixtures::read_golden_file("seam_random_model.safetensors"));
    EXPECT_TRUE(model) << model.error();
    return *model;
}

// The golden network with every edge score equal (edge head weights zero).
SeamNetwork flat_score_model() {
    auto image =
        inference::fixtures::EditableImage::of(inference::fixtures::read_golden_file("seam_random.safetensors"),
                                               "seam");
    // With zero weights the edge features no longer affect the score; any constant left over is
    // the same for every edge, so only the tie rule can order them.
    image.resize("edge_head.weight", {1, 32}, 0.0f);
    const std::vector<std::byte> bytes = image.bytes();
    const auto parsed = models::SafetensorsImage::parse(bytes);
    auto network = SeamNetwork::load(SeamConfig{}, *parsed);
    EXPECT_TRUE(network) << network.error();
    return std::move(*network);
}

std::shared_ptr<const SeamGraph> shared_graph(const editmesh::Mesh& mesh) {
    return std::make_shared<const SeamGraph>(fixtures::piece_graph(mesh).graph);
}

TEST(SeamRun, WalkIsBoundedByTheBudgetAndTheEligibleEdges) {
    const SharedSeamNetwork model = random_model();
    const auto cube = shared_graph(fixtures::cube());
    const std::atomic<bool> cancel{false};
    struct Case {
        std::uint64_t budget;
        std::size_t preset_seams;
        std::size_t chosen;
    };
    // The cube has 12 edges, so the expected count is the smaller of the budget and 12 minus the
    // preset seams: budget 1000 with 4 presets gives 8.
    for (const Case c : {Case{0, 0, 0}, Case{5, 0, 5}, Case{1000, 0, 12}, Case{1000, 12, 0}, Case{1000, 4, 8}}) {
        std::vector<std::uint8_t> state(12, 0);
        // Presets take the lowest edge ids, which lets the loop below detect a re-chosen preset
        // with a plain e >= preset_seams.
        for (std::size_t e = 0; e < c.preset_seams; ++e) state[e] = 1;
        const auto run = run_seam_inference(cube, *model, state, c.budget, cancel);
        ASSERT_TRUE(run) << run.error().display();
        EXPECT_EQ(run->chosen_edges.size(), c.chosen) << c.budget;
        // One more probability than choices: a budget of 0 still yields one.
        EXPECT_EQ(run->stop_probabilities.size(), c.chosen + 1);
        // Written as two comparisons so that a NaN fails too.
        for (float p : run->stop_probabilities) EXPECT_TRUE(p >= 0.0f && p <= 1.0f);
        std::set<std::uint64_t> distinct(run->chosen_edges.begin(), run->chosen_edges.end());
        EXPECT_EQ(distinct.size(), c.chosen);
        for (std::uint64_t e : run->chosen_edges) {
            EXPECT_GE(e, c.preset_seams);
            // The run writes its choices back into the caller's state.
            EXPECT_EQ(state[e], 1);
        }
    }
    // A piece whose edges all lie on the boundary has nothing to choose.
    std::vector<std::uint8_t> state(4, 0);
    const auto quad = run_seam_inference(shared_graph(fixtures::single_quad()), *model, state, 100, cancel);
    ASSERT_TRUE(quad);
    EXPECT_TRUE(quad->chosen_edges.empty());
    EXPECT_EQ(quad->stop_probabilities.size(), 1u);
}

TEST(SeamRun, EqualScoresFollowTheVisitingOrder) {
    const SeamNetwork flat = flat_score_model();
    const std::atomic<bool> cancel{false};
    std::vector<std::uint8_t> state(12, 0);
    const auto run = run_seam_inference(shared_graph(fixtures::cube()), flat, state, 3, cancel);
    ASSERT_TRUE(run) << run.error().display();
    // The first three entries of the 12-edge visiting order checked above.
    EXPECT_EQ(run->chosen_edges, (std::vector<std::uint64_t>{5, 3, 1}));
}

TEST(SeamRun, SameGraphSameProposals) {
    const SharedSeamNetwork model = random_model();
    const std::atomic<bool> cancel{false};
    // Each run needs its own state, because a run marks its choices there; a shared one would
    // start the second walk with six seams already set.
    std::vector<std::uint8_t> a(12, 0), b(12, 0);
    const auto first = run_seam_inference(shared_graph(fixtures::cube()), *model, a, 6, cancel);
    const auto second = run_seam_inference(shared_graph(fixtures::cube()), *model, b, 6, cancel);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->chosen_edges, second->chosen_edges);
    EXPECT_EQ(first->stop_probabilities, second->stop_probabilities);
}

// A cancel between two steps of the walk stops it there: no further step,
// and nothing of the walk comes back; the two edges it proposed stay
// marked in the seam state, and nothing else.
TEST(SeamRun, CancelBetweenStepsStopsTheWalk) {
    const SharedSeamNetwork model = random_model();
    std::atomic<bool> cancel{false};
    std::vector<std::uint8_t> state(12, 0);
    std::vector<std::size_t> steps;
    // The callback receives the number of edges chosen so far, starting at 1. Setting the flag at
    // 2 must prevent a call with 3, although the budget allows 6.
    const auto run = run_seam_inference(shared_graph(fixtures::cube()), *model, state, 6, cancel,
                                        [&](std::size_t chosen) {
                                            steps.push_back(chosen);
                                            if (chosen == 2) cancel = true;
                                        });
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().cancelled);
    EXPECT_EQ(steps, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(std::count(state.begin(), state.end(), std::uint8_t{1}), 2);
    // With the two marked edges this accounts for all 12, so no other value was written.
    EXPECT_EQ(std::count(state.begin(), state.end(), std::uint8_t{0}), 10);
}

TEST(SeamRun, CancelledRunFails) {
    const SharedSeamNetwork model = random_model();
    // Set before the call, so the run must report an error, not an empty success.
    const std::atomic<bool> cancel{true};
    std::vector<std::uint8_t> state(12, 0);
    const auto run = run_seam_inference(shared_graph(fixtures::cube()), *model, state, 4, cancel);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().display(), "Seam inference cancelled");
}

}  // namespace
}  // namespace tv::inference::seam
