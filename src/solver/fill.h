#pragma once

// Concrete fills of a placed patch graph: the small mesh of triangles and
// quads with byte vertex ids, matched to the boundary points, its 2D layout
// and the check that the layout is a proper planar mesh.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "base/vec.h"
#include "solver/errors.h"
#include "solver/face_pattern.h"
#include "solver/layout.h"
#include "solver/patch_types.h"
#include "solver/topology.h"

namespace tv::solver {

struct MappedBoundaryPoint {
    bool carries_vertex = false;
    std::uint32_t template_vertex = 0;
    VertexSource source;
    base::Vec2 plane;
};

// A template's patch graph placed on a boundary: interior points per graph
// edge and a face pattern per graph face.
struct EvaluatedPatch {
    std::shared_ptr<const Topology> graph;
    std::uint64_t template_id = 0;
    std::shared_ptr<const std::vector<std::uint64_t>> assignment;
    std::shared_ptr<const std::vector<FacePattern>> face_patterns;
    std::vector<MappedBoundaryPoint> boundary;
    float cost = 0.0f;           // mean face-pattern cost, lower is better
    float layout_energy = 0.0f;  // of the mapping the boundary came from
    bool first_pass = false;     // found by the enumeration's first pass
    std::uint8_t non_grid_faces = 0;
};

struct InteriorAdjacency {
    std::vector<std::uint64_t> interior_vertices;
    std::vector<std::uint8_t> neighbours;
    std::vector<std::uint16_t> offsets;
};

using SharedAdjacency = std::shared_ptr<const InteriorAdjacency>;
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct VertexRecord {
    VertexSource source;
    bool on_boundary = false;
};

struct PatchFill {
    std::shared_ptr<const std::vector<base::Vec2>> layout_points;  // null until laid out
    std::shared_ptr<const std::vector<VertexRecord>> vertex_records;
    SharedBytes boundary_loop;
    SharedBytes corners;
    SharedBytes face_sizes;
    SharedAdjacency interior_adjacency;
    EvaluatedPatch patch;
};

struct ScoredFill {
    PatchFill fill;
    float score = 0.0f;  // higher is better
    std::uint32_t triangle_count = 0;
};

// Ranks a laid-out fill by `scorer` when one is given, which drops a fill
// it cannot score. Without one the rule is stated and not learned: lower
// pattern cost first, then lower layout energy (kept below 1e-4 so it only
// orders equal costs). None for a fill that cannot be ranked.
std::optional<ScoredFill> score_fill_candidate(PatchFill fill, const FillScoreFn& scorer = {});

std::expected<PatchFill, PatchSolverError> build_fill(EvaluatedPatch patch);

std::expected<PatchFill, PatchSolverError> relax_fill_layout(PatchFill fill, std::uint64_t iterations,
                                                             const std::atomic<bool>& cancel, float factor);

SharedAdjacency build_interior_adjacency(std::uint64_t vertex_count, std::span<const std::uint8_t> boundary,
                                         std::span<const std::uint8_t> corners, std::span<const std::uint8_t> sizes);

void relax_interior_points(std::vector<base::Vec2>& points, const InteriorAdjacency& adjacency,
                           std::uint64_t iterations, const std::atomic<bool>& cancel, float factor);

// Whether the laid-out fill tiles its boundary polygon exactly, with
// consistently oriented, non-degenerate faces and no crossing edges.
bool fill_layout_is_valid(const ScoredFill& fill);

struct FillCacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
};
FillCacheStats fill_cache_stats();

}  // namespace tv::solver
