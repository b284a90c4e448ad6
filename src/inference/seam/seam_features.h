#pragma once

// What the seam network's decoding step derives from the seams chosen so
// far: the cut the seams make (seam curves, the charts the seams and the
// mesh boundary divide the surface into, their Euler characteristics and
// boundary loops) and from it 6 local and 14 topology features per edge and
// 8 global features. Recomputed from scratch at every step, into buffers
// that are sized once per run.

#include <cstdint>
#include <span>
#include <vector>

#include "base/union_find.h"
#include "inference/seam/seam_graph.h"
#include "inference/seam/seam_graph_parts.h"

namespace tv::inference::seam {

inline constexpr std::size_t kLocalFeatureCount = 6;
inline constexpr std::size_t kTopologyFeatureCount = 14;
inline constexpr std::size_t kGlobalFeatureCount = 8;

// Per vertex the number of graph edges at it, at least 1.
std::vector<float> vertex_degrees(const SeamGraph& graph);

// Per edge (a, b): max(deg_a + deg_b - 2, 1), the number of other edges
// sharing an endpoint.
std::vector<float> neighbour_edge_counts(std::span<const std::pair<std::uint32_t, std::uint32_t>> edges,
                                         std::span<const float> deg);

// Per edge: the mean of the d-value rows of the other edges that share an
// endpoint. `sums` is scratch of (vertex count) x d values.
void line_mean(std::span<const std::pair<std::uint32_t, std::uint32_t>> edges, std::span<const float> cnt,
               std::span<const float> x, std::size_t d, std::span<float> sums, std::span<float> y);

// The buffers of the features; sized by the graph on construction.
struct SeamFeatureWorkspace {
    explicit SeamFeatureWorkspace(const SeamGraph& graph);

    std::vector<float> local;        // E x 6
    std::vector<float> topology;     // E x 14
    std::vector<float> global;       // 8
    std::vector<float> seam;         // E: the state as floats
    std::vector<float> seam_degree;  // N: the float sum of the state at each vertex

    // Scratch.
    internal::CompressedRows sides;  // the incidences of each edge
    base::UnionFind vertex_sets, face_sets, incidence_sets, wedge_sets;
    std::vector<std::uint32_t> vertex_labels, chart_of_face, wedge_of_incidence;
    std::vector<std::uint64_t> seam_vertex_degree, seam_vertices;
    std::vector<std::uint8_t> glued, loop_active, loop_complex;
    std::vector<std::int64_t> chart_faces, chart_wedges, chart_uvedges, chart_simple, chart_complex;
    std::vector<std::int64_t> wedge_first;
    std::vector<std::uint32_t> boundary_degree;
    std::vector<double> chart_features;  // charts x 4
    std::vector<float> line_sums, line_first, line_second;
};

// Fills the workspace's local, topology and global features and its float
// state for `state` (one byte per edge, 1 for a seam).
void seam_state_features(const SeamGraph& graph, std::span<const float> deg, std::span<const float> cnt,
                         std::span<const std::uint8_t> state, SeamFeatureWorkspace& ws);

}  // namespace tv::inference::seam
