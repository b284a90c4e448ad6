// Loading the fill graph model's configuration and weights, the constant
// stand-in, the trained shipped model on held-out regions, padding, and the
// plan aggregation.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "inference/fill_graph_model.h"
#include "models/model_files.h"
#include "weight_image.h"

namespace tv::inference {
namespace {

// Checks the fill graph model from its configuration text to the score of a whole plan.
// graph_config writes configurations that are loaded against the embedded weights, so a case fails
// on its text or on a mismatch with those weights. Models with constant, shipped and random
// weights then score batches through forward, and the tests compare the results with a known
// value, a ranking or a differently padded copy. The last step reduces patch scores to one plan
// score.
std::string graph_config(std::string_view layers = "2", std::string_view width = "16",
                         std::string_view mean_weight = "0.5", std::string representation = "") {
    // An empty argument stands for the representation the code computes now, so the accepted cases
    // follow a change of the features without an edit here.
    if (representation.empty()) representation = fill_model_representation();
    // The numbers are pasted in as text, which lets a case pass tokens such as -1, 1.5 or a quoted
    // "16" that a numeric parameter could not carry.
    return "{\"kind\":\"graph\",\"layers\":" + std::string(layers) +
           ",\"map_aggregation\":{\"kind\":\"mean_min\",\"mean_weight\":" + std::string(mean_weight) +
           ",\"minimum_weight\":0.5},\"representation\":\"" + representation + "\",\"width\":" + std::string(width) +
           "}";
}

struct ConfigCase {
    const char* what;
    std::string config;
    std::string error;  // empty: loads
};

class FillModelConfigTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(FillModelConfigTest, LoadsOrFailsWithItsCode) {
    // The weights are the same in each case; the configuration is the one thing that varies.
    const auto loaded = load_fill_model(GetParam().config, *models::embedded_model("fill_graph.safetensors"));
    fixtures::expect_loaded_or_refused(loaded, GetParam().what, GetParam().error);
}

// Numbers count by value, not by spelling: 0.50 and 5e-1 load like 0.5, while 0.4 is refused.
// Whitespace after the object is allowed, other text is not. A width of 8 is a readable number and
// fails later, on the shapes of the weights.
INSTANTIATE_TEST_SUITE_P(Cases, FillModelConfigTest,
                         testing::Values(ConfigCase{"shipped", graph_config(), ""},
                                         ConfigCase{"mean weight 0.50", graph_config("2", "16", "0.50"), ""},
                                         ConfigCase{"mean weight 5e-1", graph_config("2", "16", "5e-1"), ""},
                                         ConfigCase{"trailing whitespace", graph_config() + " \t\r\n", ""},
                                         ConfigCase{"mean weight 0.4", graph_config("2", "16", "0.4"), "E4a542416"},
                                         ConfigCase{"other representation",
                                                    graph_config("2", "16", "0.5", std::string(32, 'a')), "E4a542416"},
                                         ConfigCase{"negative width", graph_config("2", "-1"), "Eca7d1099"},
                                         ConfigCase{"width as text", graph_config("2", "\"16\""), "Eca7d1099"},
                                         ConfigCase{"fractional layers", graph_config("1.5"), "E6b3bc82e"},
                                         ConfigCase{"three layers", graph_config("3"), "Eab748ef9"},
                                         ConfigCase{"width not matching the weights", graph_config("2", "8"), "shape"},
                                         ConfigCase{"trailing text", graph_config() + " x", "line 1"},
                                         ConfigCase{"not JSON", "{", "line 1"}));

TEST(FillModelTest, ConstantWeightsScoreEveryPatchOneHalf) {
    const auto& model = fixtures::constant_fill_model();
    ASSERT_TRUE(model) << model.error();
    FillModelBatch batch{.batch = 2, .nodes = 3};
    // The inputs are far from zero, so a score of 0.5 cannot come from empty features.
    batch.node_features.assign(2 * 3 * kSideFeatureCount, 1.5f);
    // Four maps of 3 x 3 values for each of the two records.
    batch.maps.assign(2 * 4 * 9, 0.25f);
    batch.global_features.assign(2 * kBoundaryGlobalCount, -3.0f);
    // The second record has two real nodes and one padding row.
    batch.mask = {1, 1, 1, 1, 1, 0};
    const auto scores = model->forward(batch);
    ASSERT_TRUE(scores) << scores.error();
    EXPECT_EQ(*scores, (std::vector<float>{0.5f, 0.5f}));
    // The search can then skip the features: the score is known up front.
    EXPECT_EQ(model->constant_score(), 0.5f);
}

// Probability that a solved region outscores an unsolved one (ties half).
double solved_auc(const std::vector<float>& scores, const std::vector<bool>& solved) {
    double wins = 0.0, pairs = 0.0;
    for (std::size_t i = 0; i < scores.size(); ++i)
        for (std::size_t j = 0; j < scores.size(); ++j) {
            // Keeps pairs of a solved i and an unsolved j, which also drops i == j.
            if (!solved[i] || solved[j]) continue;
            pairs += 1.0;
            // With solved scores 0.9 and 0.4 and one unsolved score of 0.4, the wins are 1 + 0.5
            // over 2 pairs, giving 0.75.
            wins += scores[i] > scores[j] ? 1.0 : scores[i] == scores[j] ? 0.5 : 0.0;
        }
    // Without a solved or an unsolved region there is no pair; returning 0 makes the threshold
    // fail instead of dividing by zero.
    return pairs > 0.0 ? wins / pairs : 0.0;
}

// 24 solved and 24 unsolved regions of held-out fill requests
// (tools/ml/fill_graph/gate_golden.py): the shipped model must rank them
// as its gate demands, and it is no constant, so the search reads features.
TEST(FillModelTest, ShippedModelRanksSolvedRegionsAboveUnsolvedOnes) {
    const auto& model = embedded_fill_model();
    ASSERT_TRUE(model) << model.error();
    EXPECT_FALSE(model->constant_score());
    const std::vector<std::byte> bytes = fixtures::read_golden_file("fill_graph_gate.safetensors");
    const auto image = models::SafetensorsImage::parse(bytes);
    ASSERT_TRUE(image) << image.error().message;
    std::vector<float> scores;
    std::vector<bool> solved;
    for (int c = 0;; ++c) {
        const std::string prefix = "case" + std::to_string(c) + ".";
        const models::TensorInfo* nodes = image->find(prefix + "nodes");
        // The cases are numbered from 0 without gaps, and the first missing one ends the loop. A
        // gap would cut the set short, which the count of 48 below catches.
        if (nodes == nullptr) break;
        FillCandidateFeatures record;
        record.nodes = nodes->shape.at(0);
        record.node_features = models::read_f32(*nodes);
        record.maps = models::read_f32(*image->find(prefix + "maps"));
        const std::vector<float> globals = models::read_f32(*image->find(prefix + "globals"));
        // The array of globals must have room for each stored value, as std::copy does not check.
        std::copy(globals.begin(), globals.end(), record.global_features.begin());
        // A batch of one record takes that record's node count, so no padding enters these scores.
        const auto score = model->forward(stack_fill_model_batch(std::span(&record, 1)));
        ASSERT_TRUE(score) << score.error();
        scores.push_back(score->at(0));
        solved.push_back(models::read_f32(*image->find(prefix + "solved")).at(0) > 0.5f);
    }
    ASSERT_EQ(scores.size(), 48u);
    // 24 solved times 24 unsolved regions make 576 pairs, so at least 432 wins are needed.
    EXPECT_GE(solved_auc(scores, solved), 0.75);
}

// A patch of `n` real nodes padded to `padded` rows.
FillModelBatch padded_patch(std::size_t n, std::size_t padded) {
    FillModelBatch batch{.batch = 1, .nodes = padded};
    batch.node_features.assign(padded * kSideFeatureCount, 0.0f);
    batch.maps.assign(4 * padded * padded, 0.0f);
    batch.mask.assign(padded, 0.0f);
    batch.global_features.resize(kBoundaryGlobalCount);
    for (std::size_t g = 0; g < kBoundaryGlobalCount; ++g) batch.global_features[g] = 0.1f * static_cast<float>(g);
    // Real nodes come first and their values depend on i, f and n but not on `padded`, so two
    // sizes of the same patch differ in nothing but the zero rows and columns.
    for (std::size_t i = 0; i < n; ++i) {
        batch.mask[i] = 1.0f;
        for (std::size_t f = 0; f < kSideFeatureCount; ++f) {
            batch.node_features[i * kSideFeatureCount + f] = std::sin(static_cast<float>(i * 7 + f));
        }
        // The stride is `padded`, not n: map 1, row 2 starts at 15 for 3 rows and at 63 for 7.
        // Each real row sums to 1 over the real nodes.
        for (std::size_t k = 0; k < 4; ++k) {
            for (std::size_t j = 0; j < n; ++j)
                batch.maps[(k * padded + i) * padded + j] = 1.0f / static_cast<float>(n);
        }
    }
    return batch;
}

TEST(FillModelTest, PaddingDoesNotChangeTheScore) {
    const std::string path = std::string(TV_SOURCE_DIR) + "/assets/models/golden/fill_graph_random.safetensors";
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto image = models::SafetensorsImage::parse(std::as_bytes(std::span(chars)));
    ASSERT_TRUE(image);
    const auto model = bind_fill_model_weights(16, 2, *image);
    ASSERT_TRUE(model) << model.error();
    const auto tight = model->forward(padded_patch(3, 3));
    const auto padded = model->forward(padded_patch(3, 7));
    ASSERT_TRUE(tight && padded);
    EXPECT_NEAR(tight->at(0), padded->at(0), 1e-6);
    // A model that ignores its input would pass the comparison above without testing anything.
    EXPECT_NE(tight->at(0), 0.5f);
    EXPECT_FALSE(model->constant_score());  // its output reads the features
    FillModelBatch short_batch = padded_patch(3, 3);
    // Leaves 35 map values where 4 * 3 * 3 = 36 are needed; forward must return an error for such
    // a batch.
    short_batch.maps.pop_back();
    EXPECT_FALSE(model->forward(short_batch));
}

TEST(FillModelTest, PlanScoreIsHalfOfMinimumPlusMean) {
    const std::vector<float> scores{0.2f, 0.8f, 0.5f};
    // The minimum is 0.2 and the mean 0.5, giving 0.35. One bad patch thus pulls the plan down
    // more than a mean alone would.
    EXPECT_FLOAT_EQ(aggregate_patch_scores(scores), 0.5f * (0.2f + 0.5f));
    // A plan without patches scores 0, with no division by a count of zero.
    EXPECT_EQ(aggregate_patch_scores({}), 0.0f);
}

}  // namespace
}  // namespace tv::inference
