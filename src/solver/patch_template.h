#pragma once

// The ready-made patch topologies the patch solver places on boundary
// loops, as the solver reads them. Vertices are numbered outline first (in
// loop order, convex corners turning the positive way), then the interior.
// Templates are immutable and shared between placements and threads.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "solver/topology.h"

namespace tv::solver {

struct TemplateCorner {
    float angle = 0.0f;       // expected interior angle at the corner, radians
    float side_turn = 0.0f;   // expected turning along the side to the next corner
    std::uint8_t min_interior_points = 0;  // boundary points needed strictly inside that side
};

// Side j runs from corner j to corner j + 1 (cyclically).
struct TemplateSide {
    std::uint32_t corner_vertex = 0;
    std::vector<std::uint32_t> side_vertices;  // strictly inside the side, in side order
};

struct PatchTemplate {
    std::uint64_t id = 0;
    std::uint8_t corner_count = 0;
    std::uint8_t min_boundary_points = 0;
    bool restricted = false;  // used only when odd boundaries are allowed
    std::vector<TemplateCorner> corners;
    std::vector<TemplateSide> sides;
    std::shared_ptr<const Topology> topology;
    std::vector<base::Vec2> outline;                         // positions of the outline vertices
    std::vector<std::vector<std::uint16_t>> side_groups;     // first and last edge get equal counts
    std::vector<std::vector<std::uint16_t>> vertex_neighbours;
    std::vector<std::vector<std::uint16_t>> face_vertices;
    std::vector<std::vector<std::uint32_t>> face_edges;      // from each face's first half-edge on
    std::vector<std::vector<std::uint16_t>> edge_chains;     // quad edge rings from boundary edges
    std::uint64_t corner_total = 0;  // face corners over faces of three or more
};

using SharedTemplate = std::shared_ptr<const PatchTemplate>;

// All templates, filed by corner count: ranges[k] = [begin, end) of the
// templates with k corners.
struct PatchTemplateLibrary {
    std::vector<SharedTemplate> templates;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;

    // The templates with `corners` corners, in library order.
    std::pair<std::size_t, std::size_t> range(std::size_t corners) const {
        return corners < ranges.size() ? ranges[corners] : std::pair<std::size_t, std::size_t>{0, 0};
    }
};

}  // namespace tv::solver
