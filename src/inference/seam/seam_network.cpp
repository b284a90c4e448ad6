// The seam network's weights, its encoder, and the plain layers and
// prepared data of the decoding step (the step itself: seam_step.cpp).

#include "inference/seam/seam_network.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "inference/dense.h"
#include "inference/failure_codes.h"

namespace tv::inference::seam {
namespace {

// Turns a stored weight image into a network whose layer shapes have been checked, embeds a
// graph's edges with it, and lays out what the repeated decoding step reads. Control runs from
// load to encoder_inputs and encode, then to prepare_seam_step, which takes the embedding encode
// returned along with the same network and graph. Up to encode the work is done on Eigen matrices
// with one sample per row; from prepare_seam_step on, flat row-major float arrays are used. The
// widths requested in load must agree with the columns joined in encode and with the split point
// in prepare_seam_step.
constexpr std::string_view kModel = "seam";

// Zero is refused as well as large values, so widths and round counts are at least 1. The upper
// limits also keep the sums in load small: the widest vertex join is 2 * 1024 + 26 = 2074.
bool config_in_range(const SeamConfig& c) {
    const auto within = [](std::uint64_t v, std::uint64_t most) { return v >= 1 && v <= most; };
    return within(c.width, 1024) && within(c.rounds, 32) && within(c.context_width, 1024) && within(c.edge_rounds, 32);
}

std::expected<NormLayer, std::string> fetch_norm(const inference::internal::TensorFetcher& fetch,
                                                 std::string_view prefix, std::uint64_t n) {
    TV_INFERENCE_TRY(gain, fetch.vector(fmt::format("{}.gain", prefix), n));
    TV_INFERENCE_TRY(shift, fetch.vector(fmt::format("{}.shift", prefix), n));
    return NormLayer{std::move(*gain), std::move(*shift)};
}

// "<prefix>.0" from a through b, "<prefix>.1" from b to c.
std::expected<void, std::string> fetch_block(const inference::internal::TensorFetcher& fetch, std::string_view prefix,
                                             std::uint64_t a, std::uint64_t b, std::uint64_t c, DenseLayer (&out)[2]) {
    TV_INFERENCE_TRY(first, fetch.dense(fmt::format("{}.0", prefix), a, b));
    TV_INFERENCE_TRY(second, fetch.dense(fmt::format("{}.1", prefix), b, c));
    // `out` is written after both fetches, so the pair is filled together.
    out[0] = std::move(*first);
    out[1] = std::move(*second);
    return {};
}

// Samples are rows and the weight is outputs x inputs, hence the transpose: (N x inputs) times
// (inputs x outputs) gives N x outputs. The bias is then added to each row.
RowMatrix apply_dense(const DenseLayer& layer, const RowMatrix& x) {
    RowMatrix y = x * layer.weight.transpose();
    y.rowwise() += layer.bias;
    return y;
}

// x times the logistic function of x: 0 stays 0, and 2 gives 2 / (1 + 0.135), about 1.76.
RowMatrix silu(const RowMatrix& x) { return x.array() / (1.0f + (-x.array()).exp()); }

RowMatrix apply_block(const DenseLayer (&block)[2], const RowMatrix& x) {
    return apply_dense(block[1], silu(apply_dense(block[0], x)));
}

// Each row is normalized on its own, with the variance divided by the column count. A row (1, 3)
// has mean 2 and variance 1, so it becomes about (-1, 1) before gain and shift. The 1e-5 under the
// root keeps a constant row from dividing by zero; such a row comes out as `shift`.
RowMatrix layer_norm(const NormLayer& norm, const RowMatrix& x) {
    RowMatrix y(x.rows(), x.cols());
    for (Eigen::Index r = 0; r < x.rows(); ++r) {
        const float mean = x.row(r).mean();
        const float variance = (x.row(r).array() - mean).square().mean();
        y.row(r) =
            ((x.row(r).array() - mean) / std::sqrt(variance + 1e-5f)).matrix().cwiseProduct(norm.gain) + norm.shift;
    }
    return y;
}

}  // namespace

std::expected<SeamNetwork, std::string> SeamNetwork::load(const SeamConfig& config,
                                                          const models::SafetensorsImage& image) {
    // Comes first because the tensor shapes below are computed from these values.
    if (!config_in_range(config)) return std::unexpected(failure_codes::kSeamConfigOutOfRange);
    const std::uint64_t w = config.width;
    const std::uint64_t c = config.context_width;
    const inference::internal::TensorFetcher fetch(image, kModel);
    SeamNetwork network;
    network.config_ = config;
    Layers& l = network.layers_;
    TV_INFERENCE_TRY(vertex_input, fetch.dense("vertex_input", 8, w));
    l.vertex_input = std::move(*vertex_input);
    TV_INFERENCE_TRY(vertex_update, fetch_block(fetch, "vertex_update", 2 * w, w, w, l.vertex_update));
    TV_INFERENCE_TRY(vertex_norm, fetch_norm(fetch, "vertex_norm", w));
    l.vertex_norm = std::move(*vertex_norm);
    // 26 is the 10 edge features plus the 16 context values that encode appends to the two vertex
    // terms; with w = 64 the layer takes 154 inputs.
    TV_INFERENCE_TRY(edge_embed, fetch_block(fetch, "edge_embed", 2 * w + 26, c, c, l.edge_embed));
    // The first c inputs belong to the edge embedding, and prepare_seam_step splits the layer
    // there. With c = 32, the 92 inputs divide into 32 and 60.
    TV_INFERENCE_TRY(step_input, fetch.dense("step_input", 2 * c + 28, c));
    l.step_input = std::move(*step_input);
    TV_INFERENCE_TRY(context_update, fetch_block(fetch, "context_update", 3 * c, c, c, l.context_update));
    TV_INFERENCE_TRY(line_update, fetch_block(fetch, "line_update", 2 * c + 6, c, c, l.line_update));
    TV_INFERENCE_TRY(group_update, fetch_block(fetch, "group_update", 3 * c + 4, c, c, l.group_update));
    TV_INFERENCE_TRY(edge_norm, fetch_norm(fetch, "edge_norm", c));
    l.edge_norm = std::move(*edge_norm);
    TV_INFERENCE_TRY(edge_head, fetch.dense("edge_head", c, 1));
    l.edge_head = std::move(*edge_head);
    TV_INFERENCE_TRY(stop_head, fetch_block(fetch, "stop_head", 3 * c + 8, c, 1, l.stop_head));
    return network;
}

EncoderInputs encoder_inputs(const SeamGraph& graph) {
    EncoderInputs in;
    const auto n = static_cast<Eigen::Index>(graph.vertex_count());
    const auto e = static_cast<Eigen::Index>(graph.edge_count());
    // The maps only view the graph's arrays, but assigning them to matrices copies the values, so
    // the result does not depend on the graph staying alive. Each array must hold its row count
    // times its feature count.
    in.node_features = Eigen::Map<const RowMatrix>(graph.node_features.data(), n, kNodeFeatureCount);
    in.edge_features = Eigen::Map<const RowMatrix>(graph.edge_features.data(), e, kEdgeFeatureCount);
    in.edge_context = Eigen::Map<const RowMatrix>(graph.edge_context.data(), e, kEdgeContextCount);
    for (const auto& [a, b] : graph.edges) {
        in.src.push_back(a);
        in.dst.push_back(b);
    }
    in.deg = vertex_degrees(graph);
    return in;
}

RowMatrix SeamNetwork::encode(const EncoderInputs& in) const {
    const Layers& l = layers_;
    RowMatrix h = apply_dense(l.vertex_input, in.node_features);
    const Eigen::Index width = h.cols();
    for (std::uint64_t round = 0; round < config_.rounds; ++round) {
        // `m` collects the mean of the neighbours' states. Edges are stored once, so one pass adds
        // dst to src and the other src to dst. Merging the passes would reorder the float
        // additions and could change the last bits.
        RowMatrix m = RowMatrix::Zero(h.rows(), width);
        for (std::size_t e = 0; e < in.src.size(); ++e) m.row(in.src[e]) += h.row(in.dst[e]);
        for (std::size_t e = 0; e < in.src.size(); ++e) m.row(in.dst[e]) += h.row(in.src[e]);
        // Degrees are at least 1, so a vertex without edges keeps a zero row instead of becoming 0
        // / 0.
        for (Eigen::Index v = 0; v < m.rows(); ++v) m.row(v) /= in.deg[static_cast<std::size_t>(v)];
        RowMatrix joined(h.rows(), 2 * width);
        joined << h, m;
        // The rounds share one set of weights. Half the update is added to the old state, and
        // normalizing afterwards keeps the scale steady from round to round.
        h = layer_norm(l.vertex_norm, h + 0.5f * apply_block(l.vertex_update, joined));
    }
    const auto edges = static_cast<Eigen::Index>(in.src.size());
    RowMatrix x(edges, 2 * width + static_cast<Eigen::Index>(kEdgeFeatureCount + kEdgeContextCount));
    for (Eigen::Index e = 0; e < edges; ++e) {
        // `a` and `b` refer to rows of h, so h must not change inside this loop. Sum and absolute
        // difference ignore which end comes first: values 1 and 3 give 4 and 2 either way.
        const auto a = h.row(in.src[static_cast<std::size_t>(e)]);
        const auto b = h.row(in.dst[static_cast<std::size_t>(e)]);
        x.row(e) << a + b, (a - b).cwiseAbs(), in.edge_features.row(e), in.edge_context.row(e);
    }
    return apply_block(l.edge_embed, x);
}

// The block copies rely on the weight matrix being row-major, so that output o, input i lands at o
// * inputs + i.
PlainDense PlainDense::from_dense(const DenseLayer& layer) {
    PlainDense p;
    p.outputs = static_cast<std::size_t>(layer.weight.rows());
    p.inputs = static_cast<std::size_t>(layer.weight.cols());
    p.weights.assign(layer.weight.data(), layer.weight.data() + layer.weight.size());
    p.bias.assign(layer.bias.data(), layer.bias.data() + layer.bias.size());
    // apply tests for the same 32 before it uses this copy, so the two conditions must change
    // together. Input 2, output 5 is found at 2 * 32 + 5 = 69.
    if (p.outputs == 32) {
        p.weights_by_input.resize(p.inputs * 32);
        for (std::size_t o = 0; o < 32; ++o)
            for (std::size_t i = 0; i < p.inputs; ++i) p.weights_by_input[i * 32 + o] = p.weights[o * p.inputs + i];
    }
    return p;
}

// Applying both parts to their own columns and adding the results gives the whole layer's output,
// up to rounding. The bias goes to one part so that it is counted once. k must not exceed
// `inputs`, as inputs - k is unsigned.
std::pair<PlainDense, PlainDense> PlainDense::split(std::size_t k) const {
    DenseLayer first{RowMatrix(outputs, k), Eigen::Map<const Eigen::RowVectorXf>(bias.data(), outputs)};
    DenseLayer second{RowMatrix(outputs, inputs - k), Eigen::RowVectorXf::Zero(outputs)};
    for (std::size_t o = 0; o < outputs; ++o) {
        for (std::size_t i = 0; i < inputs; ++i) {
            const float w = weights[o * inputs + i];
            if (i < k) first.weight(o, i) = w;
            else second.weight(o, i - k) = w;
        }
    }
    return {from_dense(first), from_dense(second)};
}

namespace {

// Rows [begin, end) of a layer of 32 outputs, four rows per pass over the
// transposed weights. Cloned for AVX2 and AVX-512 machines: the decoding
// step spends most of its time here.
__attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4"))) void apply_32(
    const PlainDense& layer, const float* rows, float* out, std::size_t begin, std::size_t end) {
    constexpr std::size_t kRows = 4;
    const std::size_t inputs = layer.inputs;
    for (std::size_t r = begin; r < end; r += kRows) {
        const std::size_t here = std::min(kRows, end - r);
        float sum[kRows][32] = {};
        const float* x[kRows];
        // A short last pass points its spare slots at the last real row, so nothing past `end` is
        // read. With two rows left the slots hold r, r + 1, r + 1, r + 1, and the surplus sums are
        // never written out.
        for (std::size_t k = 0; k < kRows; ++k) x[k] = &rows[(r + std::min(k, here - 1)) * inputs];
        // With the input loop outside, each input value scales 32 adjacent weights, which suits
        // vector registers; going output by output would need a sum across a register.
        for (std::size_t i = 0; i < inputs; ++i) {
            const float* w = &layer.weights_by_input[i * 32];
            for (std::size_t k = 0; k < kRows; ++k) {
                const float a = x[k][i];
                for (std::size_t o = 0; o < 32; ++o) sum[k][o] += w[o] * a;
            }
        }
        for (std::size_t k = 0; k < here; ++k)
            for (std::size_t o = 0; o < 32; ++o) out[(r + k) * 32 + o] = sum[k][o] + layer.bias[o];
    }
}

}  // namespace

// `rows` is divided by `inputs` to get the row count, so `inputs` must not be zero, and `out`
// needs room for count * outputs values.
void PlainDense::apply(std::span<const float> rows, std::span<float> out) const {
    const std::size_t count = rows.size() / inputs;
    if (outputs == 32) {
        // Blocks write separate ranges of `out`, so they need no locking. Other output widths take
        // the plain loop below on the calling thread.
        for_row_blocks(count, [&](std::size_t begin, std::size_t end) {
            apply_32(*this, rows.data(), out.data(), begin, end);
        });
        return;
    }
    for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t o = 0; o < outputs; ++o) {
            float sum = 0.0f;
            const float* w = &weights[o * inputs];
            const float* x = &rows[r * inputs];
            for (std::size_t i = 0; i < inputs; ++i) sum += w[i] * x[i];
            out[r * outputs + o] = sum + bias[o];
        }
    }
}

// Labels 7, 3, 7 give ids 0, 1, 0 and sizes 2, 1. The map's sorted order plays no part in the
// numbering.
GroupTensors build_group_tensors(std::span<const std::uint32_t> labels) {
    GroupTensors g;
    std::map<std::uint32_t, std::uint32_t> numbers;
    for (std::uint32_t label : labels) {
        // The number offered is the count of groups so far, which is the next free one;
        // try_emplace ignores it when the label is already known.
        const auto [it, added] = numbers.try_emplace(label, static_cast<std::uint32_t>(g.group_sizes.size()));
        if (added) g.group_sizes.push_back(0.0f);
        g.group_sizes[it->second] += 1.0f;
        g.group_ids.push_back(it->second);
    }
    // Needs its own pass, since a group's size is final only after the last label. In the example
    // the values are ln 3, ln 2, ln 3.
    for (std::uint32_t id : g.group_ids) g.log_group_sizes.push_back(std::log1p(g.group_sizes[id]));
    return g;
}

SeamStepData prepare_seam_step(const SeamNetwork& network, const SeamGraph& graph, const RowMatrix& embedding) {
    const SeamNetwork::Layers& l = network.layers();
    SeamStepData d;
    d.context = network.config().context_width;
    d.edge_rounds = network.config().edge_rounds;
    // The embedding stays fixed while the chosen seams change, so its share of step_input is
    // computed once here as `projected`, leaving `second` for the columns that vary.
    std::tie(d.first, d.second) = PlainDense::from_dense(l.step_input).split(d.context);
    for (int k = 0; k < 2; ++k) {
        d.context_update[k] = PlainDense::from_dense(l.context_update[k]);
        d.line_update[k] = PlainDense::from_dense(l.line_update[k]);
        d.group_update[k] = PlainDense::from_dense(l.group_update[k]);
        d.stop_head[k] = PlainDense::from_dense(l.stop_head[k]);
    }
    d.edge_head = PlainDense::from_dense(l.edge_head);
    d.norm_gain.assign(l.edge_norm.gain.data(), l.edge_norm.gain.data() + d.context);
    d.norm_shift.assign(l.edge_norm.shift.data(), l.edge_norm.shift.data() + d.context);
    d.embedding.assign(embedding.data(), embedding.data() + embedding.size());
    // apply writes into existing storage, so the size is set first. It equals the embedding's
    // because `first` maps C inputs to C outputs; the embedding must therefore have context_width
    // columns.
    d.projected.resize(d.embedding.size());
    d.first.apply(d.embedding, d.projected);
    d.deg = vertex_degrees(graph);
    // Takes the degrees computed on the line before, so the two must stay in this order.
    d.cnt = neighbour_edge_counts(graph.edges, d.deg);
    d.loops = build_group_tensors(graph.loop_labels);
    d.rings = build_group_tensors(graph.ring_labels);
    return d;
}

}  // namespace tv::inference::seam
