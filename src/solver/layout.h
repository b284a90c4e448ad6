#pragma once

// The routed layout the solver searches over: what the region stages hand
// over (view, pixel grid, region map), the edge paths with their
// precomputed subdivisions, the per-branch fill state and the fill regions.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/mat4.h"
#include "base/vec.h"
#include "solver/patch_types.h"

namespace tv::solver {

using base::kIdentity4;
using base::Mat4;

struct Camera {
    std::uint32_t projection_kind = 0;  // 1 orthographic, otherwise perspective
    float projection = 1.0f;            // vertical field of view (radians) or view width
    base::Vec3 position;
    base::Vec3 forward{0.0f, 0.0f, -1.0f};
    base::Vec3 up{0.0f, 1.0f, 0.0f};
    float near_plane = 0.01f;
    float far_plane = 100.0f;
};

enum class VertexClass : std::uint8_t { Visible, Boundary, Hidden };

struct BoundaryLoop {
    std::vector<std::uint32_t> vertices;
};

struct PixelSample {
    base::Vec3 world;
    std::uint16_t component = 0;
    std::uint8_t mirror_octant = 0;
    std::uint8_t valid = 0;
    std::uint8_t main = 0;  // bit 0
};

struct MapHalfEdge {
    std::uint32_t head = 0xFFFFFFFFu;
    std::uint32_t face = 0xFFFFFFFFu;
    std::uint32_t next = 0xFFFFFFFFu;
    std::uint32_t prev = 0xFFFFFFFFu;
};

struct MapVertex {
    base::Vec2 position;  // normalised view coordinates
    bool anchored = false;
    std::uint32_t mesh_vertex = 0;
};

struct MapFace {
    std::vector<std::uint32_t> loops;  // one half-edge per boundary loop
    std::uint16_t region = 0;
};

struct BoundaryEntry {
    bool on_boundary = false;
    std::uint32_t mesh_halfedge = 0;
};

// The planar map that cuts the view into regions; edge e owns half-edges
// 2e (first vertex to second) and 2e + 1.
struct RegionMap {
    std::vector<MapVertex> vertices;
    std::vector<std::vector<base::Vec2>> edge_points;  // interior points per edge, normalised
    std::vector<MapHalfEdge> halfedges;
    std::vector<MapFace> faces;
    std::vector<BoundaryEntry> boundary;  // per edge
    std::size_t edge_count() const { return halfedges.size() / 2; }
};

struct PreparedRegion {
    std::uint8_t fill = 0;    // 1: a region to fill
    std::uint8_t closed = 0;  // the region uses the alternate solver settings
};

// What the region stages hand to routing, moved through unchanged.
struct LayoutInput {
    std::int32_t width = 0;  // view and pixel grid
    std::int32_t height = 0;
    Camera camera;
    std::vector<base::Vec3> mesh_positions;
    std::vector<VertexClass> vertex_classes;
    std::vector<BoundaryLoop> boundary_loops;
    Mat4 local_space = kIdentity4;
    float mirror_tolerance = 0.0f;
    std::array<bool, 3> mirror_axes{};
    std::vector<PixelSample> pixels;  // width * height, row-major
    RegionMap map;
    std::vector<PreparedRegion> regions;  // per map face
    std::vector<std::size_t> guide_point_counts;
};

struct EdgeState {
    std::uint8_t status = 1;  // 0 fixed, 1 open, 2 committed
    std::uint8_t interior_points = 0;
    std::uint8_t variant = 0;
    friend bool operator==(const EdgeState&, const EdgeState&) = default;
};

struct EdgeSubdivision {
    std::uint8_t interior_points = 0;
    std::uint8_t variant = 0;  // level + 3 * alternative
    std::vector<base::Vec3> points;
};

struct EdgePath {
    std::vector<base::Vec3> surface_points;
    std::vector<EdgeSubdivision> subdivisions;
};

enum class SlotKind : std::uint8_t { Undecided, NotFilled, Skipped, Filled };

struct RegionSlot {
    SlotKind kind = SlotKind::Undecided;
    SharedSolution solution;  // Filled only
    SharedProblem problem;
};

struct FillState {
    std::vector<EdgeState> edge_states;
    std::shared_ptr<const std::vector<EdgePath>> subdivisions;
    std::vector<RegionSlot> slots;
};

struct EdgeUse {
    std::uint32_t edge = 0;
    std::uint8_t multiplicity = 0;
};

struct FillRegion {
    std::vector<std::uint32_t> boundary;  // map half-edges in loop order
    std::uint64_t index = 0;
    std::vector<EdgeUse> edges;
    std::uint8_t kind = 2;  // 0 no fixed edge path, 1 touches one, 2 never filled
};

struct PatchLayout {
    LayoutInput input;
    FillState state;
    std::vector<FillRegion> regions;
};

struct PatchFill;

// A learned score of one laid-out fill in [0, 1], higher being better; none
// when the fill cannot be scored.
using FillScoreFn = std::function<std::optional<float>(const PatchFill&)>;

// The patch solver's tuning record; the defaults are the standard record.
struct PatchSolverSettings {
    bool generate_complex_patches = false;
    bool allow_odd_boundaries = false;
    std::uint64_t layout_iterations = 20;
    float layout_factor = 0.8f;
    std::uint64_t max_enumeration_steps = 256;  // edge-count assignments per mapped patch
    std::uint64_t max_patterns = 128;           // pattern list limit per mapped patch
    std::uint64_t kept_patterns = 16;           // patterns scored per mapped patch
    std::uint64_t max_split_combinations = 256;
    std::uint64_t max_mapped_patches = 16;
    float sigma = 0.7853982f;  // angular tolerance of the placement likelihood
    float min_likelihood = 0.6f;
    float quad_angle = 1.5707964f;
    float triangle_angle = 1.0471976f;
    float angle_scale = 0.5f;
    float max_quad_angle = 2.6179941f;
    float obtuse_penalty = 50.0f;
    // Ranks the fills when set; empty keeps the stated rule (pattern cost,
    // then layout energy), which is also what runs when no scorer loaded.
    FillScoreFn fill_scorer;
    // With a scorer: 0 builds and scores every fill; k > 0 builds fills in
    // the rule's order as the rule does and lets the scorer choose among
    // the valid ones of the rule's first k (the rule's pick when none of
    // them is valid), at about the rule's cost.
    std::uint64_t rescored_fills = 0;
};

// Tuning values, as the inference worker sets them.
struct PatchInferenceParams {
    float corner_window = 5.0f;
    float simplify_step = 1.5f;
    float corner_angle_degrees = 55.0f;
    float fallback_spacing = 10.0f;
    std::uint8_t routing_count = 3;
    bool tree_search_only = false;
    std::uint64_t beam_width = 8;
    std::uint64_t full_expansions = 4;
    std::uint64_t children_per_expansion = 4;
    std::uint64_t region_candidates = 8;
    std::uint64_t guided_region_candidates = 16;
    std::uint64_t candidate_cap = 512;
    std::uint64_t sample_budget = 64;
    std::uint64_t shortlist_size = 2;
    std::uint64_t relax_iterations = 20;
    float relax_weight = 0.8f;
    std::uint32_t snap_radius = 10;
    std::uint64_t erosion_steps = 0;
    std::uint64_t mirror_margin_steps = 1;
    // Bound on one whole layout search, in counted steps (a region decided
    // in a drawn plan, a rectangle test, a region scored by the fill model,
    // a patch solve); past it the search gives up. Counted, not timed, so
    // that a slow or busy machine reaches the same answer, only later.
    std::uint64_t work_budget = std::uint64_t{1} << 20;
    PatchSolverSettings standard_solver;
    PatchSolverSettings complex_solver{.generate_complex_patches = true,
                                       .max_enumeration_steps = 8192,
                                       .max_patterns = 256,
                                       .max_split_combinations = 512,
                                       .max_mapped_patches = 128,
                                       .min_likelihood = 0.1f};
};

using CancelFlag = std::atomic<bool>;

// Camera maths of the view (column vectors).
Mat4 view_matrix(const Camera& camera);
Mat4 projection_matrix(const Camera& camera, std::int32_t width, std::int32_t height);
using base::multiply;
// The pixel of p (rows grow downward); NaN when it has none.
base::Vec2 project_to_pixel(base::Vec3 p, const Mat4& view_projection, std::int32_t width, std::int32_t height);
base::Vec3 ray_origin(const Camera& camera, std::int32_t width, std::int32_t height, base::Vec2 pixel);

// The target-surface point nearest to a pixel position of the view.
base::Vec3 surface_point_at_pixel(const LayoutInput& input, float x, float y);

// Precomputes the subdivisions of every routable edge path and builds the
// fill state and the fill regions.
PatchLayout route_patch_edge_paths(LayoutInput input, const PatchInferenceParams& params);

}  // namespace tv::solver
