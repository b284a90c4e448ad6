#pragma once

// The marks of a deletion in progress. Deleting is two-phase: operations mark
// what goes (and unlink it from the surviving loops), then Mesh::apply_removals
// compacts every array once. Several operations may share one set, so many
// deletions share one renumbering.

#include <cstdint>
#include <vector>

#include "editmesh/topology.h"

namespace tv::editmesh {

class RemovalSet {
public:
    // A set for a mesh with these element counts, all marks clear.
    RemovalSet(std::uint32_t vertex_count, std::uint32_t face_count, std::uint32_t edge_count);

    // The element counts the set was made for.
    std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(vertices_.size()); }
    std::uint32_t face_count() const { return static_cast<std::uint32_t>(faces_.size()); }
    std::uint32_t edge_count() const { return static_cast<std::uint32_t>(edges_.size()); }

    // How many elements are marked.
    std::uint32_t marked_vertex_count() const { return marked_vertices_; }
    std::uint32_t marked_face_count() const { return marked_faces_; }
    std::uint32_t marked_edge_count() const { return marked_edges_; }
    bool is_empty() const { return marked_vertices_ == 0 && marked_faces_ == 0 && marked_edges_ == 0; }

    // Ids beyond the set's counts are never marked.
    bool is_vertex_marked(VertexId v) const { return v < vertices_.size() && vertices_[v] != 0; }
    bool is_face_marked(FaceId f) const { return f < faces_.size() && faces_[f] != 0; }
    bool is_edge_marked(EdgeId e) const { return e < edges_.size() && edges_[e] != 0; }

    // Sets and counts a mark once; marking again does nothing.
    // Precondition: the id is below the set's count of its kind.
    void mark_vertex(VertexId v);
    void mark_face(FaceId f);
    void mark_edge(EdgeId e);

    // The raw mark bytes (1 = marked), one per element.
    const std::vector<std::uint8_t>& vertex_marks() const { return vertices_; }
    const std::vector<std::uint8_t>& face_marks() const { return faces_; }
    const std::vector<std::uint8_t>& edge_marks() const { return edges_; }

private:
    std::vector<std::uint8_t> vertices_;
    std::vector<std::uint8_t> faces_;
    std::vector<std::uint8_t> edges_;
    std::uint32_t marked_vertices_ = 0;
    std::uint32_t marked_faces_ = 0;
    std::uint32_t marked_edges_ = 0;
};

}  // namespace tv::editmesh
