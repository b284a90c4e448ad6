#pragma once

// Quad-grid islands: recognising an island that is one rectangular grid of
// quads (inner vertices of four edges, four corners on a single outline) and
// laying it out as an axis-aligned grid whose width-to-height ratio follows
// the 3D shape, keeping the island's current UV area, centre and, up to
// quarter turns and a mirror, its orientation.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/uv_islands.h"
#include "uv/island_topology.h"

namespace tv::uv {

struct IslandGrid {
    IslandMesh mesh;
    // The corners in the order a walk along the outline meets them, starting
    // with the lowest vertex id.
    std::array<std::uint64_t, 4> corners{};
};

// Grid coordinates in [0, 1]² map to centre + axis_u·(u − ½) + axis_v·(v − ½).
struct GridPlacement {
    double centre[2] = {0.0, 0.0};
    double axis_u[2] = {0.0, 0.0};
    double axis_v[2] = {0.0, 0.0};
};

// The grid structure of an all-quad island, or nothing when it is not a
// single rectangular grid (a pole, a hole, an outline vertex of four edges,
// other than four corners, a face that is no quad).
std::optional<IslandGrid> detect_island_grid(const PackIsland& island);

// Replaces the island's UVs by the grid layout and answers true; false
// leaves the island unchanged (a grid line that does not reach a corner, a
// degenerate 3D face, a non-finite UV).
bool layout_island_grid(const IslandGrid& grid, PackIsland& island);

// The placement of grid coordinates `grid_uv` (one per island vertex) that
// keeps the island's UV area and centre, takes its width-to-height ratio
// from the 3D shape (minimising the area-weighted symmetric Dirichlet
// energy over scalings of the unit grid) and its quarter turn and mirror
// from the current UVs. Nothing for a face of zero 3D area, a non-finite UV
// or a count mismatch.
std::optional<GridPlacement> fit_grid_placement(const PackIsland& island, std::span<const editmesh::Vec2> grid_uv);

// --- Walk primitives, exposed for tests -------------------------------------

// A walk along one outline loop, vertex by vertex, from a start vertex.
class BoundaryWalk {
public:
    // Starts at v along outline edge e; nothing when e is not an outline edge
    // at v.
    static std::optional<BoundaryWalk> start(const editmesh::Topology& t, editmesh::VertexId v, editmesh::EdgeId e);
    // The start vertex first, then each further vertex; nothing at the end.
    std::optional<editmesh::VertexId> next();

private:
    BoundaryWalk(const editmesh::Topology& t, editmesh::Topology::BoundaryHalfedgeAt at);

    const editmesh::Topology* topology_;
    editmesh::VertexId start_;
    HalfEdgeId current_;
    bool active_ = true;
    bool forward_;
    bool first_ = true;
};

// The next half-edge along h's grid line (across an inner vertex to the
// opposite edge, along the outline past an outline vertex); h itself at a
// corner; nothing when a link is out of range.
std::optional<HalfEdgeId> grid_line_step_forward(const editmesh::Topology& t, HalfEdgeId h);
std::optional<HalfEdgeId> grid_line_step_backward(const editmesh::Topology& t, HalfEdgeId h);

}  // namespace tv::uv
