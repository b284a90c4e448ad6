#pragma once

// Pieces shared by the seam graph build and the seam state features:
// disjoint-set forests, compressed rows, and the edge-loop and edge-ring
// groups of the graph build.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "inference/seam/seam_graph.h"

namespace tv::inference::seam::internal {

// Values grouped by key, keys in order, values of a key in input order.
struct CompressedRows {
    std::vector<std::uint64_t> offsets;  // key count + 1
    std::vector<std::uint64_t> values;

    std::span<const std::uint64_t> row(std::size_t key) const {
        return std::span(values).subspan(offsets[key], offsets[key + 1] - offsets[key]);
    }
};
CompressedRows build_csr(std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs, std::size_t key_count);

// The loop pass and the ring pass of the graph build: fills the pass's
// labels and its eight group statistics into `graph` and `mesh.edges`.
// `graph_to_mesh` maps each graph edge to its mesh edge; `incidence_rows`
// holds each graph edge's incidences; `vertex_edges` each vertex's edge
// count.
enum class GroupPass { Loop, Ring };
SeamResult<void> fill_edge_groups(GroupPass pass, SeamGraph& graph, SeamMesh& mesh,
                                  std::span<const std::uint32_t> graph_to_mesh, const CompressedRows& incidence_rows,
                                  std::span<const double> edge_lengths, std::span<const std::uint32_t> vertex_edges,
                                  const std::atomic<bool>& cancel);

}  // namespace tv::inference::seam::internal
