// The edge-loop and edge-ring groups of the seam graph, and the small
// containers they are built with.

#include <algorithm>
#include <cmath>

#include "base/union_find.h"
#include "inference/seam/seam_graph_parts.h"

namespace tv::inference::seam {

// Chains graph edges into loops or rings by stepping through the half-edge topology, and gives
// each edge eight statistics of its group. One walk goes back to a chain's start and a second goes
// forward listing its edges. Neighbouring stops are then united in a disjoint-set forest, whose
// dense labels become the groups. The statistics come last because they need the final labels and
// neighbour counts. A topology error on the backward walk ends the pass with its message and kind
// name.
std::string topology_error_text(editmesh::TopologyError error) {
    using editmesh::TopologyError;
    // A value outside the listed cases keeps this name, so the pointer is set on every path.
    const char* name = "InvalidHandle";
    switch (error) {
        case TopologyError::InvalidHandle: name = "InvalidHandle"; break;
        case TopologyError::InvalidArguments: name = "InvalidArguments"; break;
        case TopologyError::Corruption: name = "TopologyCorruption"; break;
        case TopologyError::ComplexVertex: name = "ComplexVertex"; break;
        case TopologyError::ComplexEdge: name = "ComplexEdge"; break;
        case TopologyError::FaceInvalidLinking: name = "FaceInvalidLinking"; break;
        case TopologyError::FaceNonUniqueVertices: name = "FaceNonUniqueVertices"; break;
        case TopologyError::MergeUnsupported: name = "MergeUnsupported"; break;
    }
    return std::string(editmesh::message(error)) + " (" + name + ")";
}

namespace internal {

// A counting sort: count per key, sum the counts into row starts, then place the values. Pairs
// (0,5), (2,7), (0,6) with three keys give offsets 0, 2, 2, 3 and values 5, 6, 7; key 1 has an
// empty row. Keys must be below key_count, since they index offsets directly.
CompressedRows build_csr(std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs, std::size_t key_count) {
    CompressedRows rows;
    rows.offsets.assign(key_count + 1, 0);
    for (const auto& [key, value] : pairs) ++rows.offsets[key + 1];
    for (std::size_t k = 0; k < key_count; ++k) rows.offsets[k + 1] += rows.offsets[k];
    rows.values.resize(pairs.size());
    // Write positions advance in this copy, so the row starts in offsets stay intact.
    std::vector<std::uint64_t> fill(rows.offsets.begin(), rows.offsets.end() - 1);
    for (const auto& [key, value] : pairs) rows.values[fill[key]++] = value;
    return rows;
}

namespace {

using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Topology;
using editmesh::TopologyResult;

TopologyResult<HalfEdgeId> walk_step(GroupPass pass, const Topology& topology, HalfEdgeId h) {
    return pass == GroupPass::Loop ? topology.next_loop_halfedge(h) : topology.next_ring_halfedge(h);
}

struct WalkStart {
    HalfEdgeId halfedge = kNone;
    bool closed = false;
};

// Walks backwards from the twin of h until the walk ends or comes back;
// the start is the twin of the last half-edge reached.
TopologyResult<WalkStart> walk_start(GroupPass pass, const Topology& topology, HalfEdgeId h) {
    // Going backwards is done by stepping forward from the opposite half-edge; turning the last
    // one reached round again gives a start that faces the same way as h.
    const HalfEdgeId first = editmesh::twin(h);
    HalfEdgeId last = first;
    // The step limit ends a walk that runs into a cycle without passing its first half-edge again.
    for (std::uint32_t i = 0; i <= topology.halfedge_count(); ++i) {
        const auto next = walk_step(pass, topology, last);
        if (!next) return std::unexpected(next.error());
        if (*next == kNone) break;
        if (*next == first) return WalkStart{editmesh::twin(last), true};
        last = *next;
    }
    return WalkStart{editmesh::twin(last), false};
}

// The graph edges met walking forward from the start, each stop once.
std::vector<std::uint64_t> collect_walk(GroupPass pass, const SeamMesh& mesh, HalfEdgeId start) {
    std::vector<std::uint64_t> walked;
    HalfEdgeId h = start;
    for (std::uint32_t i = 0; i <= mesh.topology.halfedge_count(); ++i) {
        // The start is pushed before any step, so the result has at least one entry and the caller
        // can subtract one from its size.
        walked.push_back(mesh.edges[editmesh::edge_of(h)].graph_edge);
        const auto next = walk_step(pass, mesh.topology, h);
        if (!next || *next == kNone || *next == start) break;
        h = *next;
    }
    return walked;
}

// Running totals for one group, kept as doubles so that the shares computed from them are not
// integer divisions.
struct GroupSums {
    double count = 0, length = 0, not_two = 0, single = 0, flat = 0, squared = 0, few = 0, degree = 0;
};

void write_group_statistics(GroupPass pass, SeamGraph& graph, std::span<const std::uint32_t> labels,
                            std::uint32_t groups, std::span<const std::uint32_t> neighbours,
                            const CompressedRows& incidence_rows, std::span<const double> lengths,
                            std::span<const std::uint32_t> vertex_edges) {
    std::vector<GroupSums> sums(groups);
    for (std::size_t e = 0; e < labels.size(); ++e) {
        GroupSums& s = sums[labels[e]];
        const auto [a, b] = graph.edges[e];
        s.count += 1;
        s.length += lengths[e];
        s.not_two += neighbours[e] != 2 ? 1 : 0;
        s.single += incidence_rows.row(e).size() == 1 ? 1 : 0;
        // Reads column 2 of the edge features, which must be filled before this pass: a value of
        // 0.25 adds 0.75, and values of 1 or more add nothing.
        s.flat += std::max(1.0 - static_cast<double>(graph.edge_features[e * kEdgeFeatureCount + 2]), 0.0);
        s.squared += lengths[e] * lengths[e];
        s.few += neighbours[e] < 2 ? 1 : 0;
        s.degree += (vertex_edges[a] + vertex_edges[b]) / 8.0;
    }
    // The two passes share one 16-column row: loops fill columns 0 to 7, rings 8 to 15.
    const std::size_t offset = pass == GroupPass::Loop ? 0 : 8;
    for (std::size_t e = 0; e < labels.size(); ++e) {
        const GroupSums& s = sums[labels[e]];
        const double mean = s.length / s.count;
        // The third value is 1 when the group has over two edges, each with exactly two
        // neighbours. The sixth is the spread of lengths relative to their mean: lengths 1 and 3
        // have mean 2 and variance 10/2 - 4 = 1, giving 0.5. Clamping the variance at 0 keeps
        // rounding from feeding a negative number to the square root.
        const double values[] = {std::log1p(s.count),
                                 s.length,
                                 s.count > 2 && s.not_two == 0 ? 1.0 : 0.0,
                                 s.single / s.count,
                                 s.flat / s.count,
                                 std::sqrt(std::max(s.squared / s.count - mean * mean, 0.0)) / std::max(mean, 1e-12),
                                 s.few / s.count,
                                 s.degree / s.count};
        for (std::size_t i = 0; i < 8; ++i)
            graph.edge_context[e * kEdgeContextCount + offset + i] = static_cast<float>(values[i]);
    }
}

}  // namespace

// Needs the graph_edge of the mesh records, the edge features and a full-size edge_context
// beforehand. On cancellation or error it returns before labels or statistics are written.
SeamResult<void> fill_edge_groups(GroupPass pass, SeamGraph& graph, SeamMesh& mesh,
                                  std::span<const std::uint32_t> graph_to_mesh, const CompressedRows& incidence_rows,
                                  std::span<const double> edge_lengths, std::span<const std::uint32_t> vertex_edges,
                                  const std::atomic<bool>& cancel) {
    const std::size_t e_count = graph.edges.size();
    base::UnionFind sets(e_count);
    std::vector<std::uint8_t> visited(e_count, 0);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    // Edges with three or more incidences are not united with others, so each ends as a group of
    // its own with no neighbours.
    const auto walkable = [&](std::uint64_t g) { return incidence_rows.row(g).size() < 3; };
    for (std::size_t g = 0; g < e_count; ++g) {
        if (cancel.load(std::memory_order_relaxed)) return std::unexpected(SeamError::cancel());
        // A walkable edge already met on a walk needs no second one; an edge with three or more
        // incidences still starts its own.
        if (visited[g] && walkable(g)) continue;
        const auto start = walk_start(pass, mesh.topology, 2 * graph_to_mesh[g]);
        if (!start) return std::unexpected(SeamError::message(topology_error_text(start.error())));
        const std::vector<std::uint64_t> walked = collect_walk(pass, mesh, start->halfedge);
        for (std::uint64_t s : walked) visited[s] = 1;
        // A closed walk of 4 edges has 4 links, the last one joining the end to the beginning
        // through the modulo below; an open one has 3.
        const std::size_t links = start->closed ? walked.size() : walked.size() - 1;
        for (std::size_t i = 0; i < links; ++i) {
            const std::uint64_t a = walked[i];
            const std::uint64_t b = walked[(i + 1) % walked.size()];
            if (a == b || !walkable(a) || !walkable(b)) continue;
            sets.unite(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
            pairs.emplace_back(a, b);
            pairs.emplace_back(b, a);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    // Different walks can record the same link, and duplicates would inflate the neighbour counts.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<std::uint32_t> neighbours(e_count, 0);
    for (const auto& [a, b] : pairs) ++neighbours[a];

    std::vector<std::uint32_t>& labels = pass == GroupPass::Loop ? graph.loop_labels : graph.ring_labels;
    const std::uint32_t groups = sets.dense_labels(labels);
    for (std::size_t g = 0; g < e_count; ++g) {
        SeamEdgeRecord& record = mesh.edges[graph_to_mesh[g]];
        (pass == GroupPass::Loop ? record.loop_label : record.ring_label) = labels[g];
    }
    write_group_statistics(pass, graph, labels, groups, neighbours, incidence_rows, edge_lengths, vertex_edges);
    return {};
}

}  // namespace internal
}  // namespace tv::inference::seam
