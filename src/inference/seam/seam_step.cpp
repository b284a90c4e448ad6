// The seam network's decoding step on plain arrays: seam-vertex
// aggregation, the step input, the context, group and line updates, the
// edge scores and the stop logit. Sums over edges run in edge id order, so
// two steps on the same state give the same outputs; only the work done
// row by row runs on the worker pool.

#include <algorithm>
#include <cmath>
#include <limits>

#include "inference/failure_codes.h"
#include "inference/seam/seam_network.h"

namespace tv::inference::seam {

// Every buffer is sized once for this graph and context, so `context` must equal the `d.context`
// of the steps that run on it.
SeamStepWorkspace::SeamStepWorkspace(const SeamGraph& graph, std::size_t context) : features(graph) {
    const std::size_t n = graph.vertex_count();
    const std::size_t e = graph.edge_count();
    const std::size_t c = context;
    aggregate.resize(n * c);
    line_sums.resize(n * c);
    h.resize(e * c);
    hidden.resize(e * c);
    block.resize(e * c);
    line.resize(e * c);
    // One buffer serves three row layouts in turn, so it takes the widest. The group row (3c + 4)
    // outgrows 2c + 28 once c exceeds 24: at c = 64 they are 196 and 156.
    rows.resize(e * std::max(3 * c + 4, 2 * c + 28));
    // The context update reads only the first 3c values; the stop head reads the global features
    // behind them as well.
    pooled.resize(3 * c + kGlobalFeatureCount);
    stop_hidden.resize(c);
    scores.resize(e);
}

namespace {

// For a large negative x the exponential overflows to infinity and the quotient becomes zero, as
// wanted: x = -100 gives -100 / inf = -0.
float silu(float x) { return x / (1.0f + std::exp(-x)); }

// Sum of f(row[i]) over [0, c) in eight interleaved partial sums, which
// the vectoriser can keep in registers (a single running sum it must not
// reorder).
template <class F>
float row_sum(const float* row, std::size_t c, F f) {
    float part[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= c; i += 8)
        for (std::size_t k = 0; k < 8; ++k) part[k] += f(row[i + k]);
    // The tail left over by the blocks of eight joins the first partial sum: with c = 20, values
    // 16 to 19 go to part[0].
    for (; i < c; ++i) part[0] += f(row[i]);
    return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
}

// Normalises one edge's row over its own c values, so rows do not depend on each other and may run
// on the pool in any order. The row [1, 3] has mean 2 and variance 1 and becomes about [-1, 1]
// before gain and shift.
void norm_row(const SeamStepData& d, float* row) {
    const std::size_t c = d.context;
    const float mean = row_sum(row, c, [](float x) { return x; }) / static_cast<float>(c);
    const float variance = row_sum(row, c, [mean](float x) { return (x - mean) * (x - mean); }) / static_cast<float>(c);
    // The small term keeps the scale finite for a row of equal values, which then comes out as the
    // shift alone.
    const float scale = 1.0f / std::sqrt(variance + 1e-5f);
    for (std::size_t i = 0; i < c; ++i) row[i] = (row[i] - mean) * scale * d.norm_gain[i] + d.norm_shift[i];
}

// H_e <- norm(H_e + 0.5 * block(u_e)) for the `width`-value rows in ws.rows.
void block_update(const SeamStepData& d, const PlainDense (&block)[2], std::size_t width, std::size_t edges,
                  SeamStepWorkspace& ws) {
    // Callers must have packed ws.rows at a stride of exactly `width`. ws.hidden and ws.block are
    // overwritten, and ws.h is updated in place.
    const std::size_t c = d.context;
    const std::span<const float> rows(ws.rows.data(), edges * width);
    block[0].apply(rows, std::span(ws.hidden.data(), edges * c));
    for_row_blocks(edges, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin * c; i < end * c; ++i) ws.hidden[i] = silu(ws.hidden[i]);
    });
    block[1].apply(std::span(ws.hidden.data(), edges * c), std::span(ws.block.data(), edges * c));
    for_row_blocks(edges, [&](std::size_t begin, std::size_t end) {
        for (std::size_t e = begin; e < end; ++e) {
            float* h = &ws.h[e * c];
            for (std::size_t i = 0; i < c; ++i) h[i] += 0.5f * ws.block[e * c + i];
            norm_row(d, h);
        }
    });
}

// [mean, max, weighted mean] of the rows of H into ws.pooled.
void pool(const SeamStepData& d, std::size_t edges, std::span<const float> s, SeamStepWorkspace& ws) {
    const std::size_t c = d.context;
    float* mean = &ws.pooled[0];
    float* top = &ws.pooled[c];
    float* weighted = &ws.pooled[2 * c];
    std::fill(mean, mean + c, 0.0f);
    // Starting from minus infinity lets the first number win even where the whole column is
    // negative.
    std::fill(top, top + c, -std::numeric_limits<float>::infinity());
    std::fill(weighted, weighted + c, 0.0f);
    float total = 0.0f;
    // Runs serially, because all edges add into the same three rows and the order of the float
    // additions decides the result.
    for (std::size_t e = 0; e < edges; ++e) {
        const float* h = &ws.h[e * c];
        for (std::size_t i = 0; i < c; ++i) {
            mean[i] += h[i];
            top[i] = h[i] > top[i] ? h[i] : top[i];  // as fmax: a NaN never wins
            weighted[i] += s[e] * h[i];
        }
        total += s[e];
    }
    // With 0/1 weights this is the number of cut edges, so `weighted` is their mean. With no cut
    // edge the divisor is 1 and the row stays zero instead of becoming 0 / 0.
    const float divisor = std::max(total, 1.0f);
    for (std::size_t i = 0; i < c; ++i) {
        mean[i] /= static_cast<float>(edges);
        weighted[i] /= divisor;
    }
}

// Per group of `g` the sums of [H_e, s_e], divided by the group's size.
void group_means(const SeamStepData& d, const GroupTensors& g, std::span<const float> s, std::vector<float>& sums,
                 const SeamStepWorkspace& ws) {
    const std::size_t c = d.context;
    // A group's row has c + 1 values. The last ends up as the share of its edges that are cut: one
    // cut edge in a group of four gives 0.25.
    sums.assign(g.group_sizes.size() * (c + 1), 0.0f);
    for (std::size_t e = 0; e < g.group_ids.size(); ++e) {
        float* row = &sums[g.group_ids[e] * (c + 1)];
        for (std::size_t i = 0; i < c; ++i) row[i] += ws.h[e * c + i];
        row[c] += s[e];
    }
    for (std::size_t k = 0; k < g.group_sizes.size(); ++k)
        for (std::size_t i = 0; i <= c; ++i) sums[k * (c + 1) + i] /= g.group_sizes[k];
}

void seam_vertex_aggregate(const SeamGraph& graph, const SeamStepData& d, std::span<const float> s,
                           std::span<const float> fs, SeamStepWorkspace& ws) {
    const std::size_t c = d.context;
    std::fill(ws.aggregate.begin(), ws.aggregate.end(), 0.0f);
    for (std::size_t e = 0; e < graph.edge_count(); ++e) {
        // Only cut edges contribute their embedding, and each does so at both of its end vertices.
        if (s[e] != 1.0f) continue;
        const auto [a, b] = graph.edges[e];
        for (std::size_t i = 0; i < c; ++i) {
            ws.aggregate[a * c + i] += d.embedding[e * c + i];
            ws.aggregate[b * c + i] += d.embedding[e * c + i];
        }
    }
    // `fs` must already hold the cut edges per vertex. The added 1 keeps a vertex without any at 0
    // / 1 = 0; a vertex with two divides its sum by 3.
    for (std::size_t v = 0; v < graph.vertex_count(); ++v)
        for (std::size_t i = 0; i < c; ++i) ws.aggregate[v * c + i] /= fs[v] + 1.0f;
}

}  // namespace

StepOutput seam_step_on_features(const SeamGraph& graph, const SeamStepData& d, SeamStepWorkspace& ws,
                                 std::span<const std::uint8_t> state, std::span<const float> local,
                                 std::span<const float> topology, std::span<const float> global) {
    const std::size_t c = d.context;
    const std::size_t edges = graph.edge_count();
    // Both vectors are rebuilt from `state` here, so the result does not depend on what the
    // workspace held before.
    std::vector<float>& s = ws.features.seam;
    std::vector<float>& fs = ws.features.seam_degree;
    std::fill(fs.begin(), fs.end(), 0.0f);
    // Stays off the pool, since edges that share a vertex add to the same degree.
    for (std::size_t e = 0; e < edges; ++e) {
        s[e] = static_cast<float>(state[e]);
        fs[graph.edges[e].first] += s[e];
        fs[graph.edges[e].second] += s[e];
    }
    seam_vertex_aggregate(graph, d, s, fs, ws);

    // H = SiLU(P + second([A_a + A_b, l, t, g])).
    const std::size_t width = c + 28;
    for_row_blocks(edges, [&](std::size_t begin, std::size_t end) {
        for (std::size_t e = begin; e < end; ++e) {
            float* row = &ws.rows[e * width];
            const auto [a, b] = graph.edges[e];
            for (std::size_t i = 0; i < c; ++i) row[i] = ws.aggregate[a * c + i] + ws.aggregate[b * c + i];
            std::copy_n(&local[e * kLocalFeatureCount], kLocalFeatureCount, row + c);
            std::copy_n(&topology[e * kTopologyFeatureCount], kTopologyFeatureCount, row + c + kLocalFeatureCount);
            std::copy_n(global.data(), kGlobalFeatureCount, row + c + kLocalFeatureCount + kTopologyFeatureCount);
        }
    });
    d.second.apply(std::span(ws.rows.data(), edges * width), std::span(ws.h.data(), edges * c));
    for_row_blocks(edges, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin * c; i < end * c; ++i) ws.h[i] = silu(ws.h[i] + d.projected[i]);
    });

    // Context of the whole graph.
    pool(d, edges, s, ws);
    d.context_update[0].apply(std::span(ws.pooled.data(), 3 * c), ws.stop_hidden);
    for (float& x : ws.stop_hidden) x = silu(x);
    // The first c values of ws.block serve as scratch for the context vector. They must be used up
    // before block_update overwrites the buffer.
    d.context_update[1].apply(ws.stop_hidden, std::span(ws.block.data(), c));
    for_row_blocks(edges, [&](std::size_t begin, std::size_t end) {
        for (std::size_t e = begin; e < end; ++e) {
            for (std::size_t i = 0; i < c; ++i) ws.h[e * c + i] += 0.5f * ws.block[i];
            norm_row(d, &ws.h[e * c]);
        }
    });

    // Loop and ring groups.
    group_means(d, d.loops, s, ws.loop_sums, ws);
    group_means(d, d.rings, s, ws.ring_sums, ws);
    const std::size_t group_width = 3 * c + 4;
    for_row_blocks(edges, [&](std::size_t begin, std::size_t end) {
        for (std::size_t e = begin; e < end; ++e) {
            float* row = &ws.rows[e * group_width];
            const float* loop = &ws.loop_sums[d.loops.group_ids[e] * (c + 1)];
            const float* ring = &ws.ring_sums[d.rings.group_ids[e] * (c + 1)];
            std::copy_n(&ws.h[e * c], c, row);
            std::copy_n(loop, c, row + c);
            std::copy_n(ring, c, row + 2 * c);
            // Column c of a group row is its cut share, so these four values are the two shares
            // followed by the two log sizes.
            row[3 * c] = loop[c];
            row[3 * c + 1] = ring[c];
            row[3 * c + 2] = d.loops.log_group_sizes[e];
            row[3 * c + 3] = d.rings.log_group_sizes[e];
        }
    });
    block_update(d, d.group_update, group_width, edges, ws);

    // Edge neighbourhood rounds.
    const std::size_t line_width = 2 * c + kLocalFeatureCount;
    // Each round averages the H left by the previous one and applies the same line_update weights,
    // so rounds cannot be reordered or merged. With zero rounds H goes to the heads as the group
    // update left it.
    for (std::size_t round = 0; round < d.edge_rounds; ++round) {
        line_mean(graph.edges, d.cnt, ws.h, c, ws.line_sums, ws.line);
        for_row_blocks(edges, [&](std::size_t begin, std::size_t end) {
            for (std::size_t e = begin; e < end; ++e) {
                float* row = &ws.rows[e * line_width];
                std::copy_n(&ws.h[e * c], c, row);
                std::copy_n(&ws.line[e * c], c, row + c);
                std::copy_n(&local[e * kLocalFeatureCount], kLocalFeatureCount, row + 2 * c);
            }
        });
        block_update(d, d.line_update, line_width, edges, ws);
    }

    // Scores come from the final H for all edges, those already cut included; no masking or
    // activation follows here.
    d.edge_head.apply(std::span(ws.h.data(), edges * c), ws.scores);
    // Pools again because H has changed since the context update; the global features then fill
    // the tail that the first pooling left alone.
    pool(d, edges, s, ws);
    std::copy_n(global.data(), kGlobalFeatureCount, &ws.pooled[3 * c]);
    d.stop_head[0].apply(ws.pooled, ws.stop_hidden);
    for (float& x : ws.stop_hidden) x = silu(x);
    float stop = 0.0f;
    d.stop_head[1].apply(ws.stop_hidden, std::span(&stop, 1));
    return StepOutput{ws.scores, stop};
}

std::expected<StepOutput, std::string> seam_step(const SeamGraph& graph, const SeamStepData& data,
                                                 SeamStepWorkspace& ws, std::span<const std::uint8_t> state) {
    // seam_step_on_features indexes `state` by edge id without a check of its own, so the size is
    // settled here.
    if (state.size() != graph.edge_count()) return std::unexpected(failure_codes::kSeamStateSize);
    // Has to run first: the three feature spans passed below are read from ws.features.
    seam_state_features(graph, data.deg, data.cnt, state, ws.features);
    return seam_step_on_features(graph, data, ws, state, ws.features.local, ws.features.topology, ws.features.global);
}

}  // namespace tv::inference::seam
