#pragma once

// The seam graph: one connected mesh piece in the form the seam network
// reads. Vertices become nodes, edges become graph edges sorted by their
// vertex pair, and every node and edge carries geometric and topological
// features that do not depend on the piece's position, orientation or scale.
// The graph also records the face corners (incidences), which edges are
// interior, the user's seams, and the edge-loop and edge-ring groups.
//
// Building the graph validates the piece: every refusal is an error value
// with the message the user sees. All of it runs on the inference worker.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "editmesh/topology.h"

namespace tv::inference::seam {

// A failure of seam inference: a cancellation or a message for the user.
struct SeamError {
    bool cancelled = false;
    std::string text;

    static SeamError cancel() { return {true, {}}; }
    static SeamError message(std::string text) { return {false, std::move(text)}; }
    std::string display() const { return cancelled ? "Seam inference cancelled" : text; }
};

template <class T>
using SeamResult = std::expected<T, SeamError>;

// Per mesh edge of a piece: the worker sets `seam_mark`, the graph build
// writes the rest.
struct SeamEdgeRecord {
    std::uint64_t graph_edge = 0;
    std::uint32_t loop_label = 0;
    std::uint32_t ring_label = 0;
    std::uint8_t seam_mark = 0;
    std::uint8_t interior_mark = 0;
};

// One connected piece of the edit mesh, renumbered: connectivity,
// positions, one record per edge, and the lengths of the per-face and
// per-half-edge data the piece was copied with.
struct SeamMesh {
    editmesh::Topology topology;
    std::vector<base::Vec3> positions;
    std::vector<SeamEdgeRecord> edges;
    std::size_t face_data_count = 0;
    std::size_t halfedge_data_count = 0;
};

// A face corner: its vertex and face, the graph edge to the face's next
// corner, and the id of that next corner's incidence.
struct Incidence {
    std::uint64_t vertex = 0;
    std::uint64_t face = 0;
    std::uint64_t edge = 0;
    std::uint64_t next = 0;
};

inline constexpr std::size_t kNodeFeatureCount = 8;
inline constexpr std::size_t kEdgeFeatureCount = 10;
inline constexpr std::size_t kEdgeContextCount = 16;

struct SeamGraph {
    std::vector<base::Vec3> positions;
    std::vector<std::uint64_t> face_offsets;  // F + 1
    std::vector<std::uint32_t> face_corners;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // a < b, ascending
    std::vector<float> node_features;                            // N x 8
    std::vector<float> edge_features;                            // E x 10
    std::vector<float> edge_context;                             // E x 16: loop group, ring group
    std::vector<std::uint32_t> loop_labels;
    std::vector<std::uint32_t> ring_labels;
    std::vector<std::uint8_t> interior;  // exactly two incidences
    std::vector<std::uint8_t> seam;      // the user's seam mark
    std::vector<Incidence> incidences;
    std::vector<std::pair<std::int32_t, std::int32_t>> interior_pairs;  // (-1, -1) unless interior
    std::uint64_t face_count = 0;

    std::size_t vertex_count() const { return positions.size(); }
    std::size_t edge_count() const { return edges.size(); }
};

// The polygons of a piece: positions and each face's corner vertices.
struct SeamPolygons {
    std::vector<base::Vec3> positions;
    std::vector<std::uint64_t> face_offsets;
    std::vector<std::uint32_t> face_corners;
};

// The data lengths agree with the topology, and the topology validates.
std::expected<void, std::string> check_mesh_data_counts(const SeamMesh& mesh);

// Extracts the polygons and builds the graph; writes the graph edge, the
// group labels and the interior mark into `mesh.edges`.
SeamResult<SeamGraph> validate_seam_mesh(SeamMesh& mesh, const std::atomic<bool>& cancel);
SeamResult<SeamGraph> build_seam_graph(const SeamPolygons& polygons, SeamMesh& mesh, const std::atomic<bool>& cancel);

// The self-check of a built graph.
std::expected<void, std::string> check_seam_graph(const SeamGraph& graph);
std::expected<void, std::string> check_polygon_incidences(const SeamGraph& graph);

// "<message> (<kind name>)".
std::string topology_error_text(editmesh::TopologyError error);

}  // namespace tv::inference::seam
