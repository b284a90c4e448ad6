#pragma once

// Records that the solver stages pass between them: where a vertex comes
// from, the boundary problem of one region and a solved patch.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/vec.h"

namespace tv::solver {

enum class SourceKind : std::uint32_t {
    MeshVertex = 0,
    Corner = 1,
    PathPoint = 2,
    Fresh = 0xFFFFFFFFu,
};

// Where a solution vertex comes from: an edit-mesh vertex, a region-map
// corner, a point of an edge path (path id, point index) or nothing shared
// (a fresh interior vertex).
struct VertexSource {
    SourceKind kind = SourceKind::Fresh;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    friend bool operator==(const VertexSource&, const VertexSource&) = default;
};

struct BoundarySource {
    VertexSource source;
    base::Vec3 position;
};

// A region's closed boundary as a 3D point list and as a counter-clockwise
// polygon in the unit square.
struct PatchProblem {
    std::vector<base::Vec2> plane_points;
    std::vector<BoundarySource> boundary;
    std::uint64_t region = 0;
    bool alternate_settings = false;
    base::Vec3 normal;
    base::Vec3 centroid;
    bool from_view = false;
};

// A patch that fills one region: its vertices by source and its faces as
// byte corner lists.
struct PatchSolution {
    std::vector<VertexSource> vertices;
    std::vector<std::uint8_t> corners;
    std::vector<std::uint8_t> sizes;
    float score = 0.0f;  // higher is better
    float cost = 0.0f;   // lower is better
};

using SharedProblem = std::shared_ptr<const PatchProblem>;
using SharedSolution = std::shared_ptr<const PatchSolution>;

}  // namespace tv::solver
