#pragma once

// The seam network: a vertex message-passing encoder that embeds every edge
// once per graph, and a decoding step that, given the seams chosen so far,
// scores every edge and gives one stop logit. The step runs once per chosen
// edge, so its layers are converted once per run into plain row-major
// arrays and it works in a workspace allocated once per run.
//
// Tensors are found by opaque stored names: the first 16 bytes, in hex, of
// SHA-256("mdl/seam/<role>"), as tools/ml/common/ref_nets.py writes them.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "inference/fill_scoring.h"
#include "inference/seam/seam_features.h"
#include "inference/seam/seam_graph.h"
#include "models/safetensors.h"

namespace tv::inference::seam {

struct SeamConfig {
    std::uint64_t width = 64;
    std::uint64_t rounds = 6;
    std::uint64_t context_width = 32;
    std::uint64_t edge_rounds = 2;
};

struct NormLayer {
    Eigen::RowVectorXf gain;
    Eigen::RowVectorXf shift;
};

// The encoder's inputs, built from a graph (encoder_inputs) or given.
struct EncoderInputs {
    RowMatrix node_features;  // N x 8
    std::vector<std::uint32_t> src, dst;
    std::vector<float> deg;   // N, at least 1
    RowMatrix edge_features;  // E x 10
    RowMatrix edge_context;   // E x 16
};
EncoderInputs encoder_inputs(const SeamGraph& graph);

class SeamNetwork {
public:
    // Checks the configuration's ranges, then fetches every tensor by its
    // stored name with its exact shape.
    static std::expected<SeamNetwork, std::string> load(const SeamConfig& config,
                                                        const models::SafetensorsImage& image);

    const SeamConfig& config() const { return config_; }

    // The edge embedding EMB, E x context_width.
    RowMatrix encode(const EncoderInputs& inputs) const;

    struct Layers {
        DenseLayer vertex_input;
        DenseLayer vertex_update[2];
        NormLayer vertex_norm;
        DenseLayer edge_embed[2];
        DenseLayer step_input;
        DenseLayer context_update[2];
        DenseLayer line_update[2];
        DenseLayer group_update[2];
        NormLayer edge_norm;
        DenseLayer edge_head;
        DenseLayer stop_head[2];
    };
    const Layers& layers() const { return layers_; }

private:
    SeamConfig config_;
    Layers layers_;
};

// A dense layer as plain arrays; with 32 outputs it also keeps the weights
// transposed (one row of 32 per input) for the step's kernel.
// Runs body(begin, end) over [0, count) in blocks of rows, on the worker
// pool when there are several blocks. Only for work in which every row is
// computed on its own, so the split changes no value.
template <class Body>
void for_row_blocks(std::size_t count, Body body) {
    constexpr std::size_t kRowsPerTask = 512;
    if (count <= kRowsPerTask) {
        body(std::size_t{0}, count);
        return;
    }
    tbb::parallel_for(std::size_t{0}, (count + kRowsPerTask - 1) / kRowsPerTask,
                      [&](std::size_t t) { body(t * kRowsPerTask, std::min(count, (t + 1) * kRowsPerTask)); });
}

struct PlainDense {
    std::vector<float> weights;           // outputs x inputs
    std::vector<float> weights_by_input;  // inputs x 32, only when outputs == 32
    std::vector<float> bias;
    std::size_t inputs = 0;
    std::size_t outputs = 0;

    static PlainDense from_dense(const DenseLayer& layer);
    // Columns [0, k) with the bias, and columns [k, inputs) with a zero bias.
    std::pair<PlainDense, PlainDense> split(std::size_t k) const;
    // `rows` holds whole input rows; `out` receives one output row each.
    void apply(std::span<const float> rows, std::span<float> out) const;
};

// Group numbers of one label vector, by first appearance along the edges.
struct GroupTensors {
    std::vector<std::uint32_t> group_ids;  // E
    std::vector<float> group_sizes;        // G
    std::vector<float> log_group_sizes;    // E
};
GroupTensors build_group_tensors(std::span<const std::uint32_t> labels);

// Everything a run's steps read: the converted layers, the embedding and
// its step_input part, the graph's degrees and neighbour counts and groups.
struct SeamStepData {
    std::size_t context = 0;
    std::size_t edge_rounds = 0;
    PlainDense first, second, context_update[2], line_update[2], group_update[2], stop_head[2], edge_head;
    std::vector<float> norm_gain, norm_shift;
    std::vector<float> embedding;  // E x C
    std::vector<float> projected;  // E x C: `first` applied to the embedding
    std::vector<float> deg, cnt;
    GroupTensors loops, rings;
};
SeamStepData prepare_seam_step(const SeamNetwork& network, const SeamGraph& graph, const RowMatrix& embedding);

struct SeamStepWorkspace {
    SeamStepWorkspace(const SeamGraph& graph, std::size_t context);

    SeamFeatureWorkspace features;
    std::vector<float> aggregate, line_sums;    // N x C
    std::vector<float> h, hidden, block, line;  // E x C
    std::vector<float> rows;                    // E x max(3C + 4, 2C + 28)
    std::vector<float> loop_sums, ring_sums;    // groups x (C + 1)
    std::vector<float> pooled;                  // 3C + 8
    std::vector<float> stop_hidden;             // C
    std::vector<float> scores;                  // E
};

struct StepOutput {
    std::span<const float> scores;  // valid until the next step
    float stop_logit = 0.0f;
};

// One decoding step for `state` (one byte per edge, 1 for a seam).
std::expected<StepOutput, std::string> seam_step(const SeamGraph& graph, const SeamStepData& data,
                                                 SeamStepWorkspace& ws, std::span<const std::uint8_t> state);

// The step on seam state features already computed (by
// seam_state_features, or given by a test).
StepOutput seam_step_on_features(const SeamGraph& graph, const SeamStepData& data, SeamStepWorkspace& ws,
                                 std::span<const std::uint8_t> state, std::span<const float> local,
                                 std::span<const float> topology, std::span<const float> global);

}  // namespace tv::inference::seam
