// The seam network's forward pass against the goldens of its PyTorch mirror
// (tools/ml/common/ref_nets.py), the plain dense layers, and the loader's
// refusals.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "../weight_image.h"
#include "inference/seam/seam_model.h"
#include "inference/seam/seam_network.h"

namespace tv::inference::seam {
namespace {

// Feeds stored inputs through encode, prepare_seam_step and seam_step_on_features, in that order,
// and checks each output against values from the same golden file. That file also holds the
// weights and the configuration, so network and expected outputs belong together. Tensors are
// looked up by name and arrive as floats; a missing one fails the test and comes back empty. The
// remaining tests need no stored outputs: they check a refused input, and compare the plain dense
// layers and the label grouping with results computed directly or written out by hand.
std::vector<float> seam_golden_values(const models::SafetensorsImage& image, const std::string& name) {
    const models::TensorInfo* info = image.find(name);
    EXPECT_NE(info, nullptr) << name;
    return info ? models::read_f32(*info) : std::vector<float>();
}

// Floats hold whole numbers exactly up to 2^24, so the cast loses nothing for ids up to that size.
std::vector<std::uint32_t> as_ids(const std::vector<float>& values) {
    std::vector<std::uint32_t> ids;
    for (float v : values) ids.push_back(static_cast<std::uint32_t>(v));
    return ids;
}

// The tolerance is absolute for expected values up to 1 and relative above: 0.5 allows 0.0001 and
// 50 allows 0.005. A size mismatch leaves only this function, and the calling test goes on.
void expect_all_close(std::span<const float> actual, const std::vector<float>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4 * std::max(1.0f, std::abs(expected[i]))) << what << " " << i;
}

class SeamGoldenTest : public testing::TestWithParam<const char*> {};

TEST_P(SeamGoldenTest, EncoderAndStepMatchTheMirror) {
    const std::vector<std::byte> bytes = inference::fixtures::read_golden_file(GetParam());
    const auto image = models::SafetensorsImage::parse(bytes);
    ASSERT_TRUE(image) << image.error().message;
    const std::vector<float> c = seam_golden_values(*image, "config");
    const SeamConfig config{static_cast<std::uint64_t>(c[0]), static_cast<std::uint64_t>(c[1]),
                            static_cast<std::uint64_t>(c[2]), static_cast<std::uint64_t>(c[3])};
    const auto network = SeamNetwork::load(config, *image);
    ASSERT_TRUE(network) << network.error();
    for (int i = 0; i < 3; ++i) {
        const std::string p = "case" + std::to_string(i) + ".";
        EncoderInputs in;
        const std::vector<float> x = seam_golden_values(*image, p + "node_features");
        // The node count is not stored; it follows from the eight features per node, so 40 values
        // mean 5 nodes.
        const auto n = static_cast<Eigen::Index>(x.size() / 8);
        in.node_features = Eigen::Map<const RowMatrix>(x.data(), n, 8);
        in.src = as_ids(seam_golden_values(*image, p + "src"));
        in.dst = as_ids(seam_golden_values(*image, p + "dst"));
        in.deg = seam_golden_values(*image, p + "deg");
        const auto e = static_cast<Eigen::Index>(in.src.size());
        const std::vector<float> ef = seam_golden_values(*image, p + "edge_features");
        const std::vector<float> ec = seam_golden_values(*image, p + "edge_context");
        in.edge_features = Eigen::Map<const RowMatrix>(ef.data(), e, 10);
        in.edge_context = Eigen::Map<const RowMatrix>(ec.data(), e, 16);
        const RowMatrix embedding = network->encode(in);
        ASSERT_EQ(embedding.cols(), static_cast<Eigen::Index>(config.context_width));
        expect_all_close(std::span(embedding.data(), embedding.size()), seam_golden_values(*image, p + "embedding"),
                         p + "embedding");

        SeamGraph graph;
        // Positions are sized only to give the graph its vertex count. Their values do not matter
        // here, because the step gets ready-made features instead of deriving them from geometry.
        graph.positions.resize(static_cast<std::size_t>(n));
        // Edges keep the order of src and dst, since the labels, the state and the scores are
        // matched to them by index.
        for (std::size_t k = 0; k < in.src.size(); ++k) graph.edges.emplace_back(in.src[k], in.dst[k]);
        graph.loop_labels = as_ids(seam_golden_values(*image, p + "loop_labels"));
        graph.ring_labels = as_ids(seam_golden_values(*image, p + "ring_labels"));
        const SeamStepData data = prepare_seam_step(*network, graph, embedding);
        SeamStepWorkspace ws(graph, config.context_width);
        const std::vector<float> local = seam_golden_values(*image, p + "local");
        const std::vector<float> topology = seam_golden_values(*image, p + "topology");
        const std::vector<float> global = seam_golden_values(*image, p + "global");
        std::vector<std::uint8_t> state;
        for (float s : seam_golden_values(*image, p + "state")) state.push_back(static_cast<std::uint8_t>(s));
        // The first pass uses the stored state and the second clears it, so the order cannot be
        // swapped. Both share one workspace, so anything left over from the first pass would show
        // up in the second.
        for (const std::string key : {"", "empty_"}) {
            if (!key.empty()) std::fill(state.begin(), state.end(), 0);
            const StepOutput out = seam_step_on_features(graph, data, ws, state, local, topology, global);
            expect_all_close(out.scores, seam_golden_values(*image, p + key + "scores"), p + key + "scores");
            expect_all_close(std::span(&out.stop_logit, 1), seam_golden_values(*image, p + key + "stop"),
                             p + key + "stop");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Goldens, SeamGoldenTest, testing::Values("seam_random.safetensors", "seam_small.safetensors"));

TEST(SeamNetwork, StepRefusesAStateOfTheWrongLength) {
    const auto model = load_seam_model(inference::fixtures::read_golden_file("seam_random_model.safetensors"));
    ASSERT_TRUE(model) << model.error();
    SeamGraph graph;
    graph.positions.resize(3);
    graph.edges = {{0, 1}, {0, 2}, {1, 2}};
    graph.loop_labels = graph.ring_labels = {0, 1, 2};
    // One row for each of the three edges and 32 columns, the model's context width, so that the
    // short state is the only thing wrong.
    RowMatrix embedding = RowMatrix::Zero(3, 32);
    const SeamStepData data = prepare_seam_step(**model, graph, embedding);
    SeamStepWorkspace ws(graph, 32);
    // Two entries for three edges.
    const std::vector<std::uint8_t> state(2, 0);
    const auto out = seam_step(graph, data, ws, state);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "E5f6b834c");
}

TEST(SeamNetwork, PlainDenseKernelsAndSplitAgreeWithTheWholeLayer) {
    for (const std::size_t outputs : {std::size_t{32}, std::size_t{5}}) {
        DenseLayer layer{RowMatrix::Random(static_cast<Eigen::Index>(outputs), 12),
                         Eigen::RowVectorXf::Random(static_cast<Eigen::Index>(outputs))};
        const PlainDense plain = PlainDense::from_dense(layer);
        for (const Eigen::Index rows : {3, 4}) {
            const RowMatrix x = RowMatrix::Random(rows, 12);
            // The weight has one row per output, while x holds one sample per row, so the weight
            // is transposed: rows x 12 times 12 x outputs gives rows x outputs.
            RowMatrix expected = x * layer.weight.transpose();
            expected.rowwise() += layer.bias;
            std::vector<float> out(static_cast<std::size_t>(rows) * outputs);
            plain.apply(std::span(x.data(), x.size()), out);
            // Both sides are stored row by row, so one index fits both: with 5 outputs, i = 7 is
            // output 2 of row 1.
            for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected.data()[i], 1e-5);
            const auto [first, second] = plain.split(7);
            EXPECT_EQ(first.inputs, 7u);
            EXPECT_EQ(second.inputs, 5u);
            // The first part keeps the whole bias and the second has zeros; otherwise the sum
            // below would count the bias twice.
            EXPECT_EQ(second.bias, std::vector<float>(outputs, 0.0f));
            // Copied into matrices of their own, because apply gets a flat span. The columns of a
            // part are not contiguous inside x, whose rows are 12 values long.
            const RowMatrix u = x.leftCols(7), v = x.rightCols(5);
            std::vector<float> a(out.size()), b(out.size());
            first.apply(std::span(u.data(), u.size()), a);
            second.apply(std::span(v.data(), v.size()), b);
            for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(a[i] + b[i], out[i], 1e-5);
        }
    }
}

TEST(SeamNetwork, GroupTensorsNumberLabelsByFirstAppearance) {
    const std::uint32_t labels[] = {7, 3, 7, 7};
    const GroupTensors g = build_group_tensors(labels);
    // Label 7 comes first and gets id 0, label 3 gets id 1, whatever their values. group_sizes has
    // one entry per group, while log_group_sizes has one per label, so the 3 of group 0 appears
    // there three times as log1p(3).
    EXPECT_EQ(g.group_ids, (std::vector<std::uint32_t>{0, 1, 0, 0}));
    EXPECT_EQ(g.group_sizes, (std::vector<float>{3, 1}));
    EXPECT_EQ(g.log_group_sizes,
              (std::vector<float>{std::log1p(3.0f), std::log1p(1.0f), std::log1p(3.0f), std::log1p(3.0f)}));
}

}  // namespace
}  // namespace tv::inference::seam
