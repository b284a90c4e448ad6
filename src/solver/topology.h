#pragma once

// The solver's own half-edge meshes: a plain Topology (patch patterns are
// built and edited in it) and the BuildMesh that assembles the patches of a
// solution with per-vertex and per-face data. Ids are 32-bit, kNone means
// none, the twin of h is h ^ 1 and edge e owns half-edges 2e and 2e + 1.
//
// Every edit checks all it will touch before it writes, so a refused edit
// leaves the mesh exactly as it was, even on a corrupted mesh.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "solver/errors.h"

namespace tv::solver {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct HalfEdge {
    std::uint32_t face = kNone;  // kNone on the boundary
    std::uint32_t head = kNone;  // the vertex it points to
    std::uint32_t prev = kNone;
    std::uint32_t next = kNone;
};

template <class T>
using TopologyResult = std::expected<T, TopologyError>;

class Topology {
public:
    std::vector<std::uint32_t> vertex_halfedges;  // outgoing, boundary when it has one
    std::vector<std::uint32_t> face_halfedges;
    std::vector<HalfEdge> halfedges;

    std::size_t vertex_count() const { return vertex_halfedges.size(); }
    std::size_t face_count() const { return face_halfedges.size(); }
    std::size_t edge_count() const { return halfedges.size() / 2; }

    bool valid_halfedge(std::uint32_t h) const { return h < halfedges.size(); }
    bool is_boundary(std::uint32_t h) const { return halfedges[h].face == kNone; }
    // The tail of h (the head of its twin).
    std::uint32_t tail(std::uint32_t h) const { return halfedges[h ^ 1u].head; }

    std::uint32_t add_vertex();

    // Adds the polygon `corners` (at least three, asserted) with full
    // boundary relinking; gives the new face, whose stored half-edge ends at
    // corners[0].
    TopologyResult<std::uint32_t> add_face(std::span<const std::uint32_t> corners);

    // Cuts the face of a and b by a new edge from head(a) to head(b); the
    // face keeps a's side, a new face takes b's. Gives the new edge's first
    // half-edge.
    TopologyResult<std::uint32_t> split_face(std::uint32_t a, std::uint32_t b);

    // Takes h (which must have a face) out of its loop.
    TopologyResult<void> unlink_halfedge(std::uint32_t h);

    // Inserts the isolated vertex v into h's edge: h then ends at v and a
    // new pair continues to h's old head. Gives the new half-edge that runs
    // from the old head to v.
    TopologyResult<std::uint32_t> split_edge(std::uint32_t h, std::uint32_t v);

    // The half-edge from a to b, if any.
    std::optional<std::uint32_t> find_halfedge(std::uint32_t a, std::uint32_t b) const;
    std::optional<std::uint32_t> find_edge(std::uint32_t a, std::uint32_t b) const;
    std::size_t vertex_valence(std::uint32_t v) const;
    bool is_vertex_isolated(std::uint32_t v) const { return vertex_halfedges[v] == kNone; }
    void adjust_outgoing_halfedge(std::uint32_t v);

    // The number of half-edges in the loop of h; none when the loop is broken
    // (an id out of range, a previous link that does not point back, a face
    // that changes) or longer than the half-edge count.
    std::optional<std::size_t> loop_size(std::uint32_t h) const;

private:
    std::uint32_t new_edge(std::uint32_t from, std::uint32_t to);
};

// The half-edges of a loop from `current` along next links up to, not
// including, `start` (current first). Bounded by the half-edge count.
std::vector<std::uint32_t> collect_face_halfedges(const Topology& topology, std::uint32_t start, std::uint32_t current,
                                                  bool active = true);

// Replaces positions by positions[order[i]] for every i.
void reorder_positions(std::vector<base::Vec3>& positions, std::span<const std::uint32_t> order);

// Where a build-mesh vertex comes from.
enum class VertexOrigin : std::uint8_t { Fresh = 0, PathPoint = 1, NewCorner = 2, Existing = 3 };

// The mesh that assembles the patches of a solution.
class BuildMesh {
public:
    Topology topology;
    std::vector<base::Vec3> positions;
    std::vector<std::optional<std::uint32_t>> existing_vertices;
    std::vector<VertexOrigin> origins;
    std::vector<std::uint16_t> patches;  // per face: the fill region that produced it

    std::size_t vertex_count() const { return positions.size(); }
    std::size_t face_count() const { return patches.size(); }

    std::uint32_t add_vertex();
    TopologyResult<std::uint32_t> add_face(std::span<const std::uint32_t> corners);
};

}  // namespace tv::solver
