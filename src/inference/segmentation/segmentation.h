#pragma once

// Region segmentation of one rendered view: the depth image of the target
// seen through the request's camera is cut into regions (depth edges, the
// edit mesh's coverage, cut lines from its boundary corners, the learned
// borders when "predict ahead" is on), the regions are cleaned up, and the
// label image becomes the region map that greedy completion fills.
//
// Every walk is bounded by the size of what it walks; a failure is a
// PatchSolverError, never an abort.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "base/mat4.h"
#include "base/vec.h"
#include "solver/errors.h"
#include "solver/layout.h"
#include "solver/region_preparation.h"
#include "solver/topology.h"

namespace tv::inference::segmentation {

using solver::PatchSolverError;

// The view the worker renders for one patch request.
struct SegmentationView {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Row-major, one value per pixel: distance along the pixel's view ray
    // (along the forward axis for an orthographic camera); non-finite where
    // the target is not hit, -infinity where its nearest hit faces away.
    std::vector<float> depth;
    solver::Camera camera;
    solver::Topology mesh;                  // the edit mesh
    std::vector<base::Vec3> mesh_positions;  // per edit-mesh vertex
    float depth_tolerance = 0.01f;          // world units
    std::vector<std::vector<base::Vec3>> guides;
    // The symmetry: its frame (object to world), which mirror planes are on
    // (X, Y, Z) and how close to a plane a vertex lies on it (object units).
    base::Mat4 local_space = base::kIdentity4;
    std::array<bool, 3> mirror_axes{};
    float mirror_tolerance = 0.0f;
};

// Borders proposed by the region-field network, already carried to the
// view's resolution: non-zero where a learned border passes, row-major,
// width * height (of another size they are ignored). Absent when "predict
// ahead" is off.
using LearnedBorders = std::vector<std::uint8_t>;

// The region-field network's fields live on a fixed grid of kFieldGrid x
// kFieldGrid cells, row-major.
inline constexpr std::int32_t kFieldGrid = 256;

// The network's input features of one view pixel: the view-space normal's x
// and y mapped to 0..255, and whether the pixel shows the target.
struct NormalFeature {
    std::uint8_t feature0 = 0;
    std::uint8_t feature1 = 0;
    bool covered = false;
};

// How the fields become regions, with the worker's values.
struct LearnedRegionParams {
    float field_sigma = 0.8f;
    float peak_height = 0.06f;
    double distance_weight = 0.001;
    std::uint64_t min_region_area = 48;  // grid cells
    float merge_threshold = 0.75f;       // merging only when finite and > 0
    float label_sigma = 1.2f;            // 0: plain nearest-cell labels

    bool operator==(const LearnedRegionParams&) const = default;
};

// The network's output on the grid: the border field (about 1 on borders),
// the distance field (one peak per intended region), and 1 where the grid
// cell shows no target.
struct FieldGrids {
    std::span<const float> border;
    std::span<const float> distance;
    std::span<const std::uint8_t> background;
};

// The borders between the regions the fields propose, at the view's
// resolution, on the pixels with finite depth. Fields of the wrong size
// give no borders.
LearnedBorders learned_borders(const FieldGrids& fields, const std::vector<float>& depth, std::int32_t width,
                               std::int32_t height, const LearnedRegionParams& params);

// A separable Gaussian blur with reflected edges; sigma <= 0 copies.
std::vector<float> gaussian_blur(const std::vector<float>& values, std::int32_t width, std::int32_t height, float sigma);

// The tuning values the segmentation reads, with the worker's values.
struct SegmentationParams {
    float edge_depth_ratio = 0.01f;
    std::uint64_t edge_dilation_radius = 3;
    std::uint64_t erosion_steps = 0;
    std::uint64_t mirror_margin_steps = 1;
    std::uint64_t seed_distance = 1;  // labelling: core distance from barriers
    std::uint64_t barrier_dilation = 1;
    float small_region_fraction = 0.005f;
    std::uint64_t artifact_radius = 2;  // clean-up: face-artifact radius
    std::uint32_t trace_seed_clearance = 8;
    std::uint32_t corner_merge_radius = 3;
    std::uint32_t anchor_label_radius = 8;
    std::uint32_t anchor_search_radius = 12;
    bool skip_learned_fields = false;  // "predict ahead" off
};

// The features of every pixel of the view, row-major, from the normals of
// the surface the depth image shows (zero where a pixel has no normal).
std::vector<NormalFeature> normal_features(const SegmentationView& view, const SegmentationParams& params);

inline constexpr std::uint16_t kFaceRegion = 0xFFFF;
inline constexpr std::uint16_t kNoSurfaceRegion = 0xFFFE;
inline constexpr std::uint16_t kMaxRegionId = 0xFFFC;

// Boundary: a visible open-boundary vertex; MirrorBoundary: one lying on an
// enabled mirror plane together with its boundary neighbours.
enum class ProjectedClass : std::uint8_t { Boundary, Hidden, MirrorBoundary, Interior };

// Where the edit mesh's vertices land in the view.
struct VertexProjection {
    std::vector<base::Vec2> points;  // pixel coordinates, NaN when not projected
    std::vector<ProjectedClass> classes;
};

// One open boundary of the edit mesh as seen in the view.
struct ProjectedBoundaryLoop {
    std::vector<std::uint32_t> vertices;  // loop order
    std::vector<base::Vec2> points;
    std::vector<float> turning_angles;  // screen-space, radians
    bool positive_area = false;         // shoelace sum over the points >= 0
};

struct RegionSegmentation {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Per pixel: 0 no region, 1..kMaxRegionId a region, kFaceRegion covered
    // by the edit mesh (or absorbed into it), kNoSurfaceRegion no surface.
    std::vector<std::uint16_t> regions;
    std::vector<std::uint8_t> cut_lines;    // per pixel, traced cut lines
    std::vector<std::uint8_t> guide_lines;  // per pixel, drawn guide strokes
    std::vector<solver::PixelSample> pixels;  // per pixel, what routing samples
    VertexProjection projection;
    std::vector<ProjectedBoundaryLoop> loops;
};

// Cuts the view into regions. Fails with Cancelled when the flag is set at a
// check between stages, InvalidInput for a depth image that is not width x
// height values, and ComputationFailed when the regions outnumber the ids.
std::expected<RegionSegmentation, PatchSolverError> segment_regions(const SegmentationView& view,
                                                                    const SegmentationParams& params,
                                                                    const std::optional<LearnedBorders>& learned,
                                                                    const std::atomic<bool>& cancel);

// The planar map of a label image: faces are the 4-connected components,
// edges the boundary chains between them (normalised coordinates).
std::expected<solver::RegionMap, PatchSolverError> build_planar_map(const std::vector<std::uint16_t>& regions,
                                                                    std::int32_t width, std::int32_t height);

// Joins the corners closer than `distance` pixels along an edge.
std::expected<solver::RegionMap, PatchSolverError> merge_close_corners(const solver::RegionMap& map, double distance,
                                                                       std::int32_t width, std::int32_t height);

// Moves map corners onto visible boundary vertices of the edit mesh and
// lets edges between two anchors follow the boundary between them.
std::expected<solver::MapAnchoring, PatchSolverError> anchor_corners(solver::RegionMap& map,
                                                                     const RegionSegmentation& segmentation,
                                                                     const SegmentationParams& params);

// The whole chain: segmentation, planar map, corner merging, anchoring, the
// region boundaries on the edit mesh and the choice of the regions to fill
// (narrowed by the guides when "predict ahead" is off), ending in the
// layout input that routing and greedy completion take.
struct SegmentedRegions {
    RegionSegmentation segmentation;  // its pixels have moved into the layout
    solver::LayoutInput layout;
};
std::expected<SegmentedRegions, PatchSolverError> segment_view(const SegmentationView& view,
                                                               const SegmentationParams& params,
                                                               const std::optional<LearnedBorders>& learned,
                                                               const std::atomic<bool>& cancel);

}  // namespace tv::inference::segmentation
