// The checks around the seam graph: a piece's data lengths before the build
// and the built graph's self-check. The self-check cannot fail for a graph
// built from a valid piece; it guards the record before the network reads
// it.

#include <cmath>

#include <fmt/format.h>

#include "inference/seam/seam_graph.h"

namespace tv::inference::seam {

// Compares a mesh piece's data lengths with its topology, and tests a finished graph for
// consistency, returning the first mismatch as error text. For the graph, array sizes are tested
// first because the later loops index by vertex and edge number. Edge pairs and finite features
// follow, then a pass over the corners tallies them per edge and per face. Those tallies are held
// against the stored interior pairs. The arguments are read and not changed.
std::expected<void, std::string> check_mesh_data_counts(const SeamMesh& mesh) {
    const editmesh::Topology& t = mesh.topology;
    if (t.vertex_count() != mesh.positions.size())
        return std::unexpected(fmt::format("Mesh vertex count mismatch: topological={} vs vdata={}", t.vertex_count(),
                                           mesh.positions.size()));
    if (t.edge_count() != mesh.edges.size())
        return std::unexpected(
            fmt::format("Mesh edge count mismatch: topological={} vs edata={}", t.edge_count(), mesh.edges.size()));
    if (t.face_count() != mesh.face_data_count)
        return std::unexpected(
            fmt::format("Mesh face count mismatch: topological={} vs fdata={}", t.face_count(), mesh.face_data_count));
    if (t.halfedge_count() != mesh.halfedge_data_count)
        return std::unexpected(fmt::format("Mesh halfedge count mismatch: topological={} vs hdata={}",
                                           t.halfedge_count(), mesh.halfedge_data_count));
    return t.validate();
}

namespace {

bool all_finite(const std::vector<float>& values) {
    for (float x : values)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace

std::expected<void, std::string> check_seam_graph(const SeamGraph& graph) {
    const std::size_t n = graph.vertex_count();
    const std::size_t e = graph.edge_count();
    // Feature arrays are flat, one row after another: 4 vertices and 5 edges need 32 node values,
    // 50 edge values and 80 context values.
    if (n == 0 || e == 0 || graph.node_features.size() != kNodeFeatureCount * n ||
        graph.edge_features.size() != kEdgeFeatureCount * e || graph.edge_context.size() != kEdgeContextCount * e ||
        graph.loop_labels.size() != e || graph.ring_labels.size() != e || graph.seam.size() != e ||
        graph.interior.size() != e)
        return std::unexpected("Graph dimensions mismatch");
    for (const auto& [a, b] : graph.edges) {
        // With a < b established first, comparing b with n bounds both ends. An edge from a vertex
        // to itself is refused too.
        if (a >= b || b >= n) return std::unexpected("Invalid graph values");
    }
    if (!all_finite(graph.node_features) || !all_finite(graph.edge_features) || !all_finite(graph.edge_context))
        return std::unexpected("Invalid graph values");
    if (auto incidences = check_polygon_incidences(graph); !incidences) return incidences;
    const std::size_t paired = std::min(graph.interior_pairs.size(), e);
    for (std::size_t i = 0; i < paired; ++i) {
        // The incidence check has passed, so an edge without exactly two incidences holds (-1,
        // -1). This refuses an interior mark on such an edge.
        if (graph.interior[i] == 1 && graph.interior_pairs[i].first < 0)
            return std::unexpected("Nonmanifold/boundary supervision");
    }
    return {};
}

std::expected<void, std::string> check_polygon_incidences(const SeamGraph& graph) {
    const std::size_t n = graph.vertex_count();
    const std::size_t e = graph.edge_count();
    const std::size_t count = graph.incidences.size();
    if (graph.face_count == 0 || count == 0 || graph.interior_pairs.size() != e)
        return std::unexpected("Invalid polygon incidence size");
    std::vector<std::uint64_t> per_edge(e, 0), per_face(graph.face_count, 0);
    // The two lowest incidence ids on each edge, -1 until found; further ones are only counted.
    std::vector<std::pair<std::int64_t, std::int64_t>> first_two(e, {-1, -1});
    for (std::size_t i = 0; i < count; ++i) {
        const Incidence& c = graph.incidences[i];
        // All four indices are bounded before they are used. The next corner may not have had its
        // own turn yet, so just its vertex and face are compared below.
        if (c.vertex >= n || c.face >= graph.face_count || c.edge >= e || c.next >= count)
            return std::unexpected("Invalid corner index");
        const Incidence& next = graph.incidences[c.next];
        const auto [a, b] = graph.edges[c.edge];
        const std::uint64_t lo = std::min(c.vertex, next.vertex);
        const std::uint64_t hi = std::max(c.vertex, next.vertex);
        // Edges store the smaller vertex first while a face may run either way: a corner at vertex
        // 7 followed by one at 3 must name edge (3, 7).
        if (lo != a || hi != b || next.face != c.face) return std::unexpected("Corner/edge mismatch");
        auto& pair = first_two[c.edge];
        if (pair.first < 0) pair.first = static_cast<std::int64_t>(i);
        else if (pair.second < 0) pair.second = static_cast<std::int64_t>(i);
        ++per_edge[c.edge];
        ++per_face[c.face];
    }
    for (std::uint64_t corners : per_face) {
        // A face that no corner names has a tally of 0 and fails here as well.
        if (corners < 3) return std::unexpected("Degenerate face");
    }
    for (std::size_t i = 0; i < e; ++i) {
        if (per_edge[i] == 0) return std::unexpected("Wire edges are unsupported");
        const auto [p, q] = graph.interior_pairs[i];
        if (per_edge[i] == 2) {
            const auto [x, y] = first_two[i];
            // The order within a pair is free: for incidences 4 and 9, both (4, 9) and (9, 4)
            // match.
            const bool same = (p == x && q == y) || (p == y && q == x);
            if (!same || p == q) return std::unexpected("Interior pair mismatch");
        } else if (p != -1 || q != -1) {
            return std::unexpected("Non-interior edge pair");
        }
    }
    return {};
}

}  // namespace tv::inference::seam
