// The segmentation driver: runs the stages in their fixed order on one
// view, checking the cancel flag between them, and the chain from the label
// image to the region map.

#include <algorithm>
#include <cmath>
#include <limits>

#include "inference/segmentation/framebuffer.h"

namespace tv::inference::segmentation {
namespace {

// A stroke needs two points to form a line; a single point does not switch the segmentation to
// guides.
bool has_guide(const SegmentationView& view) {
    for (const auto& stroke : view.guides)
        if (stroke.size() >= 2) return true;
    return false;
}

// The learned borders count only on the domain.
void take_learned_borders(FeatureFramebuffer& fb, const LearnedBorders& borders) {
    // Borders of another size cannot be matched to pixels, so the framebuffer's own values stay as
    // they are.
    if (borders.size() != fb.size()) return;
    for (std::size_t i = 0; i < fb.size(); ++i) fb.learned_border[i] = borders[i] && fb.eligible[i] ? 1 : 0;
}

// The order matters: the orientation field is computed before any trace is seeded, and the same
// list of traces then goes from seeding through tracing to rasterizing.
void draw_cut_lines(FeatureFramebuffer& fb, const MeshInView& mesh, std::uint32_t clearance) {
    compute_orientation_field(fb);
    std::vector<CutTrace> traces = seed_corner_rays(fb, clearance, mesh.loops, mesh.projection);
    trace_cut_lines(traces, fb);
    rasterize_cut_traces(traces, fb);
}

std::vector<solver::PixelSample> pixel_samples(const FeatureFramebuffer& fb) {
    std::vector<solver::PixelSample> pixels(fb.size());
    for (std::size_t i = 0; i < fb.size(); ++i)
        pixels[i] = {.world = fb.position[i],
                     .component = static_cast<std::uint16_t>(std::min<std::uint32_t>(fb.component[i], 0xFFFF)),
                     .mirror_octant = fb.octant[i],
                     .valid = fb.covered[i],
                     .main = fb.eligible[i]};
    return pixels;
}

// Both kinds of boundary vertex become Boundary, so the mirror distinction ends here. Interior
// becomes Visible, and anything else counts as Hidden.
solver::VertexClass layout_class(ProjectedClass c) {
    switch (c) {
    case ProjectedClass::Boundary:
    case ProjectedClass::MirrorBoundary: return solver::VertexClass::Boundary;
    case ProjectedClass::Interior: return solver::VertexClass::Visible;
    default: return solver::VertexClass::Hidden;
    }
}

// Takes the pixel samples out of `seg`, which must not be read for them afterwards; the projection
// and loops are only read.
solver::LayoutInput layout_input(const SegmentationView& view, RegionSegmentation& seg, solver::RegionMap map,
                                 std::vector<solver::PreparedRegion> regions) {
    solver::LayoutInput input{.width = seg.width,
                              .height = seg.height,
                              .camera = view.camera,
                              .mesh_positions = view.mesh_positions,
                              .local_space = view.local_space,
                              .mirror_tolerance = view.mirror_tolerance,
                              .mirror_axes = view.mirror_axes,
                              .pixels = std::move(seg.pixels),
                              .map = std::move(map),
                              .regions = std::move(regions)};
    // Appended in projection order, so a class keeps the index of its vertex.
    for (ProjectedClass c : seg.projection.classes) input.vertex_classes.push_back(layout_class(c));
    for (const ProjectedBoundaryLoop& loop : seg.loops) input.boundary_loops.push_back({loop.vertices});
    // Strokes with fewer than two points are counted too, which keeps the counts aligned with
    // view.guides.
    for (const auto& stroke : view.guides) input.guide_point_counts.push_back(stroke.size());
    return input;
}

}  // namespace

std::expected<RegionSegmentation, PatchSolverError> segment_regions(const SegmentationView& view,
                                                                    const SegmentationParams& params,
                                                                    const std::optional<LearnedBorders>& learned,
                                                                    const std::atomic<bool>& cancel) {
    auto cancelled = [&] { return cancel.load(); };
    // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
    // values. The product is formed in std::size_t, so it does not overflow 32-bit arithmetic.
    const std::size_t pixels = static_cast<std::size_t>(std::max(view.width, 0)) * static_cast<std::size_t>(std::max(view.height, 0));
    // Checked before the cancel flag, so a malformed view reports InvalidInput even when the
    // request is already cancelled.
    if (view.width < 1 || view.height < 1 || view.depth.size() != pixels) return std::unexpected(PatchSolverError::invalid_input());
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    FeatureFramebuffer fb(view.width, view.height);
    prepare_surface(fb, view, params);
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    MeshInView mesh = project_edit_mesh(fb, view);
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    // Guides replace both the learned borders and the traced cut lines. With no guide and the
    // learned fields skipped, neither is added.
    if (has_guide(view)) {
        rasterize_guide_lines(fb, view);
    } else if (!params.skip_learned_fields) {
        if (learned) take_learned_borders(fb, *learned);
        draw_cut_lines(fb, mesh, params.trace_seed_clearance);
    }
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    mark_domain_boundary(fb);
    // Must run before label_regions, which reads fb.barrier for the distances and for the pixels
    // it may fill.
    combine_barriers(fb);
    if (!label_regions(fb, params.seed_distance, params.barrier_dilation))
        return std::unexpected(PatchSolverError::computation_failed());
    // These clean-up steps depend on their order: merging creates final_ids from the raw labels,
    // and absorbing then turns slivers into face pixels before drop_border_regions could erase
    // their ids.
    merge_small_regions(fb, params.small_region_fraction);
    absorb_face_artifacts(fb, params.artifact_radius);
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    drop_border_regions(fb);
    clear_view_frame(fb);
    // Runs last so that neither the frame clearing nor a region id can overwrite the mark. Only
    // -infinity, a nearest hit facing away, gets it; other non-finite depths keep their label.
    for (std::size_t i = 0; i < fb.size(); ++i)
        if (view.depth[i] == -std::numeric_limits<float>::infinity()) fb.final_ids[i] = kNoSurfaceRegion;
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    // The framebuffer gives up its label, cut and guide arrays here. The arrays that pixel_samples
    // indexes are not among them, so it can still run in the middle of the moves.
    return RegionSegmentation{.width = fb.width,
                              .height = fb.height,
                              .regions = std::move(fb.final_ids),
                              .cut_lines = std::move(fb.cut),
                              .guide_lines = std::move(fb.guide),
                              .pixels = pixel_samples(fb),
                              .projection = std::move(mesh.projection),
                              .loops = std::move(mesh.loops)};
}

// Each stage takes the previous stage's result, and the first error is handed on unchanged. The
// cancel flag is read between stages, so a stage that has started runs to its end before the flag
// is seen here.
std::expected<SegmentedRegions, PatchSolverError> segment_view(const SegmentationView& view,
                                                               const SegmentationParams& params,
                                                               const std::optional<LearnedBorders>& learned,
                                                               const std::atomic<bool>& cancel) {
    auto segmentation = segment_regions(view, params, learned, cancel);
    if (!segmentation) return std::unexpected(segmentation.error());
    if (cancel.load()) return std::unexpected(PatchSolverError::cancelled());
    auto traced = build_planar_map(segmentation->regions, segmentation->width, segmentation->height);
    if (!traced) return std::unexpected(traced.error());
    if (cancel.load()) return std::unexpected(PatchSolverError::cancelled());
    // The default radius of 3 gives 9 pixels. A radius of 0 is treated as 1 and gives 3, so corner
    // merging is never switched off.
    const double merge_distance = 3.0 * std::max<std::uint32_t>(params.corner_merge_radius, 1);
    auto merged = merge_close_corners(*traced, merge_distance, segmentation->width, segmentation->height);
    if (!merged) return std::unexpected(merged.error());
    if (cancel.load()) return std::unexpected(PatchSolverError::cancelled());
    // The map is passed by mutable reference, and the boundaries below are built from the same
    // object, so anchoring has to come first.
    auto anchoring = anchor_corners(*merged, *segmentation, params);
    if (!anchoring) return std::unexpected(anchoring.error());
    if (cancel.load()) return std::unexpected(PatchSolverError::cancelled());
    auto map = solver::build_region_boundaries(*merged, *anchoring, view.mesh);
    if (!map) return std::unexpected(map.error());
    if (cancel.load()) return std::unexpected(PatchSolverError::cancelled());
    auto prepared = solver::prepare_patch_regions(*map);
    if (!prepared) return std::unexpected(prepared.error());
    // The guides bound the fill with "predict ahead" on too: they take the
    // learned borders' place in the segmentation, and every region they cut
    // out would otherwise be proposed.
    if (params.skip_learned_fields || has_guide(view)) {
        // Stays empty when the learned fields are skipped without a usable guide; the refinement
        // still runs, just without a mask.
        std::optional<solver::GuideMask> guide;
        if (has_guide(view)) guide = solver::GuideMask{segmentation->guide_lines, segmentation->width, segmentation->height};
        // Only the error of the result is read here. The call must come before layout_input, which
        // moves both the map and the prepared regions away.
        if (auto refined = solver::refine_patch_regions(*map, *prepared, guide); !refined)
            return std::unexpected(refined.error());
    }
    if (cancel.load()) return std::unexpected(PatchSolverError::cancelled());
    // Built as a separate step because it reads the segmentation's size, classes and loops and
    // takes its pixels; only then may the segmentation itself be moved into the result.
    solver::LayoutInput layout = layout_input(view, *segmentation, std::move(*map), std::move(*prepared));
    return SegmentedRegions{std::move(*segmentation), std::move(layout)};
}

}  // namespace tv::inference::segmentation
