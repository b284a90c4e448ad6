#pragma once

// The per-pixel buffers the segmentation stages share, and the stages.
// Private to the segmentation; the tests drive the stages one by one.

#include <array>
#include <cstdint>
#include <vector>

#include "inference/segmentation/segmentation.h"

namespace tv::inference::segmentation {

struct FeatureFramebuffer {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<float> depth;
    std::vector<base::Vec3> position;           // world position, zero without depth
    std::vector<std::array<float, 4>> frame;    // orientation frame of the cut-line tracer
    std::vector<std::uint32_t> component;       // connected-component label, 0 none
    std::vector<std::uint8_t> octant;           // mirror side, main component only
    std::vector<std::uint8_t> covered;          // finite depth
    std::vector<std::uint8_t> depth_edge;
    std::vector<std::uint8_t> eligible;         // the domain: covered, no edge, main component
    std::vector<std::uint8_t> on_face;          // shows a face of the edit mesh
    std::vector<std::uint32_t> face;
    std::vector<std::uint8_t> cut, boundary, learned_border, guide, barrier;
    std::vector<std::uint16_t> raw, final_ids;

    FeatureFramebuffer(std::int32_t w, std::int32_t h);
    std::size_t size() const { return depth.size(); }
    bool inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::size_t index(std::int64_t x, std::int64_t y) const { return static_cast<std::size_t>(y * width + x); }
    bool open(std::size_t i) const { return eligible[i] && !on_face[i]; }
};

// Nearest integer, halves away from zero.
std::int64_t round_half_away(float v);

// Surface preparation: validity, depth edges, the main component, positions.
void prepare_surface(FeatureFramebuffer& fb, const SegmentationView& view, const SegmentationParams& params);
float depth_gradient_fallback(const FeatureFramebuffer& fb, std::int32_t x, std::int32_t y);
void compute_orientation_field(FeatureFramebuffer& fb);
// Marks the domain pixels on the edge of the domain.
void mark_domain_boundary(FeatureFramebuffer& fb);

// The edit mesh in the view: projection, classes, loops, face coverage.
struct MeshInView {
    VertexProjection projection;
    std::vector<ProjectedBoundaryLoop> loops;
};
MeshInView project_edit_mesh(FeatureFramebuffer& fb, const SegmentationView& view);
// Sets the marks along the pixel line from (x0, y0) to (x1, y1), ends included.
void draw_line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::vector<std::uint8_t>& marks,
               const FeatureFramebuffer& fb);
void rasterize_guide_lines(FeatureFramebuffer& fb, const SegmentationView& view);

// Cut lines from the boundary corners.
struct CutTrace {
    std::vector<base::Vec2> points;
    base::Vec2 direction;
    bool active = true;
};
inline constexpr std::uint32_t kTraceStepLimit = 200;
std::vector<CutTrace> seed_corner_rays(const FeatureFramebuffer& fb, std::uint32_t window,
                                       const std::vector<ProjectedBoundaryLoop>& loops,
                                       const VertexProjection& projection);
void trace_cut_lines(std::vector<CutTrace>& traces, const FeatureFramebuffer& fb);
void rasterize_cut_traces(std::vector<CutTrace>& traces, FeatureFramebuffer& fb);
void combine_barriers(FeatureFramebuffer& fb);

// Labelling and clean-up. label_regions fails only past kMaxRegionId.
bool label_regions(FeatureFramebuffer& fb, std::uint64_t seed_distance, std::uint64_t dilation);
void grow_regions(FeatureFramebuffer& fb, std::vector<std::uint16_t>& ids);
void merge_small_regions(FeatureFramebuffer& fb, float fraction);
void absorb_face_artifacts(FeatureFramebuffer& fb, std::uint64_t radius);
void drop_border_regions(FeatureFramebuffer& fb);
void clear_view_frame(FeatureFramebuffer& fb);

// Links a closed loop of unlinked half-edges into a face of the map, after
// checking that the face exists and that consecutive half-edges meet.
std::expected<void, PatchSolverError> link_face_loop(solver::RegionMap& map, std::uint32_t face,
                                                     const std::vector<std::uint32_t>& loop);

}  // namespace tv::inference::segmentation
