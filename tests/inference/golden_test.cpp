// The C++ forward passes against golden outputs of their PyTorch mirrors
// (tools/ml/common/ref_nets.py): random weights that exercise every layer,
// at several widths, depths and input modes, and the shipped weights.

#include <gtest/gtest.h>

#include "inference/fill_graph_model.h"
#include "inference/fill_scoring.h"
#include "models/model_files.h"
#include "models/safetensors.h"
#include "weight_image.h"

namespace tv::inference {
namespace {

// A missing tensor is recorded as a failure and gives an empty vector, so callers that need a
// certain count check it themselves or use at().
std::vector<float> golden_values(const models::SafetensorsImage& image, const std::string& name) {
    const models::TensorInfo* info = image.find(name);
    EXPECT_NE(info, nullptr) << name;
    return info ? models::read_f32(*info) : std::vector<float>();
}

// The row count follows from the number of values: 12 values in 3 columns make 4 rows. The map
// only views the local vector, and returning a RowMatrix copies the data before that vector is
// destroyed.
RowMatrix golden_matrix(const models::SafetensorsImage& image, const std::string& name, Eigen::Index columns) {
    const std::vector<float> values = golden_values(image, name);
    const auto rows = static_cast<Eigen::Index>(values.size()) / columns;
    return Eigen::Map<const RowMatrix>(values.data(), rows, columns);
}

void expect_close(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-4 * std::max(1.0, std::abs(expected))) << what;
}

// Each number selects the tensors of one decoder case by prefix, from "case0." to "case4.".
constexpr int kGoldenCases[] = {0, 1, 2, 3, 4};

// The file always supplies the inputs and the expected logits. It also supplies the weights unless
// shipped is set. The mode and width are compared with what the loader read.
struct DecoderGolden {
    const char* file;
    bool shipped;  // weights from the embedded model file
    float mode;
    std::uint32_t width;
};

class FillDecoderGoldenTest : public testing::TestWithParam<DecoderGolden> {};

TEST_P(FillDecoderGoldenTest, LogitsMatchTheMirror) {
    const DecoderGolden& golden = GetParam();
    const std::vector<std::byte> bytes = fixtures::read_golden_file(golden.file);
    const auto image = models::SafetensorsImage::parse(bytes);
    ASSERT_TRUE(image) << image.error().message;
    // Both overloads of the loader are used here: the embedded model goes in as raw bytes, the
    // golden file as an image that is already parsed.
    std::expected<DecoderWeights, std::string> weights =
        golden.shipped ? load_decoder_weights(*models::embedded_model("fill_decoder.safetensors"))
                       : load_decoder_weights(*image);
    ASSERT_TRUE(weights) << weights.error();
    EXPECT_EQ(weights->mode, golden.mode);
    EXPECT_EQ(weights->width, golden.width);
    for (const int c : kGoldenCases) {
        const std::string prefix = "case" + std::to_string(c) + ".";
        FillScoringInputs inputs;
        inputs.face_features = golden_matrix(*image, prefix + "face_features", kFaceFeatureCount);
        // The adjacency is square with one row per face, so its column count comes from the face
        // features, which must be read first.
        inputs.face_adjacency = golden_matrix(*image, prefix + "adjacency", inputs.face_features.rows());
        inputs.extended_face_features = golden_matrix(*image, prefix + "extended", kExtendedFaceFeatureCount);
        const std::vector<float> globals = golden_values(*image, prefix + "globals");
        // std::copy does not check the room at its destination, so the count has to be right
        // before the copy below.
        ASSERT_EQ(globals.size(), kFillGlobalCount);
        std::copy(globals.begin(), globals.end(), inputs.global_features.begin());
        // The logit is compared, not the score, because the logistic map would flatten differences
        // between large values.
        const std::optional<double> logit = fill_scoring_forward(*weights, inputs);
        ASSERT_TRUE(logit) << prefix;
        expect_close(*logit, golden_values(*image, prefix + "logit").at(0), prefix + golden.file);
    }
}

// The modes 0, 6 and 15 and the widths 8, 12 and 48 cover different input sizes; the last row
// checks the embedded weights themselves.
INSTANTIATE_TEST_SUITE_P(Weights, FillDecoderGoldenTest,
                         testing::Values(DecoderGolden{"fill_decoder_random.safetensors", false, 15.0f, 48},
                                         DecoderGolden{"fill_decoder_small.safetensors", false, 6.0f, 8},
                                         DecoderGolden{"fill_decoder_basic.safetensors", false, 0.0f, 12},
                                         DecoderGolden{"fill_decoder_shipped.safetensors", true, 15.0f, 48}));

// Unlike the decoder's mode and width, these dimensions are not compared afterwards but passed in
// when the weights are bound.
struct GraphGolden {
    const char* file;
    bool shipped;
    std::uint64_t width;
    std::uint64_t layers;
};

class FillGraphGoldenTest : public testing::TestWithParam<GraphGolden> {};

TEST_P(FillGraphGoldenTest, ScoresMatchTheMirror) {
    const GraphGolden& golden = GetParam();
    const std::vector<std::byte> bytes = fixtures::read_golden_file(golden.file);
    const auto image = models::SafetensorsImage::parse(bytes);
    ASSERT_TRUE(image) << image.error().message;
    const auto shipped = models::SafetensorsImage::parse(*models::embedded_model("fill_graph.safetensors"));
    ASSERT_TRUE(shipped);
    // Only the source of the weights changes with shipped; the batches and expected scores below
    // come from the golden file in both cases.
    const auto model = bind_fill_model_weights(golden.width, golden.layers, golden.shipped ? *shipped : *image);
    ASSERT_TRUE(model) << model.error();
    for (const int c : {0, 1, 2}) {
        const std::string prefix = "case" + std::to_string(c) + ".";
        FillModelBatch batch;
        batch.node_features = golden_values(*image, prefix + "nodes");
        batch.maps = golden_values(*image, prefix + "maps");
        batch.global_features = golden_values(*image, prefix + "globals");
        batch.mask = golden_values(*image, prefix + "mask");
        const std::vector<float> expected = golden_values(*image, prefix + "scores");
        // The batch size is the number of expected scores, and the mask holds one entry per node
        // of each graph. With 3 scores and 24 mask entries, each graph has 8 nodes. Both tensors
        // must therefore be read before these two lines.
        batch.batch = expected.size();
        batch.nodes = batch.mask.size() / batch.batch;
        const auto scores = model->forward(batch);
        ASSERT_TRUE(scores) << scores.error();
        // Stops the test on a wrong count, since the loop below indexes the scores without a
        // bounds check.
        ASSERT_EQ(scores->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) expect_close((*scores)[i], expected[i], prefix + golden.file);
    }
}

// The one-layer file varies depth and width together, 6 wide against 16, while the random file has
// the same dimensions as the shipped model.
INSTANTIATE_TEST_SUITE_P(Weights, FillGraphGoldenTest,
                         testing::Values(GraphGolden{"fill_graph_random.safetensors", false, 16, 2},
                                         GraphGolden{"fill_graph_one_layer.safetensors", false, 6, 1},
                                         GraphGolden{"fill_graph_shipped.safetensors", true, 16, 2}));

}  // namespace
}  // namespace tv::inference
