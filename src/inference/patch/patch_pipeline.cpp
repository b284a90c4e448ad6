// The patch inference pipeline (see the header). View fitting samples the
// centred crop through formulas that keep the crop's centre on the image's
// centre; the crop itself only validates.

#include "inference/patch/internal/patch_pipeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.h"
#include "inference/patch/internal/guide_snapping.h"
#include "inference/patch/internal/learned_border_cache.h"
#include "inference/patch/internal/mesh_overlap.h"
#include "inference/patch/internal/mesh_welding.h"
#include "inference/region_field.h"
#include "solver/patch_solver.h"
#include "solver/region_preparation.h"

namespace tv::inference::patch {
namespace {

// Stands for "no surface" in a fitted depth image; has_target counts finite depths only.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr std::uint64_t kMaxSampleBudget = 4096;

struct Crop {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// The centred rectangle of proportions w:h in a W by H image, cutting at most one side. Cross
// products are compared instead of quotients, so equal proportions are recognised exactly and keep
// the whole image. For 480x270 fitted to 256x256, 480 * 256 exceeds 256 * 270, so the width
// becomes 270 and x is (480 - 270) / 2 = 105.
Crop centred_crop(std::int64_t W, std::int64_t H, std::int64_t w, std::int64_t h) {
    if (W * h == w * H) return {W, H, 0, 0};
    if (W * h > w * H) {
        const std::int64_t crop_width = (H * w) / h;
        return {crop_width, H, (W - crop_width) / 2, 0};
    }
    const std::int64_t crop_height = (W * h) / w;
    return {W, crop_height, 0, (H - crop_height) / 2};
}

// The source coordinate of output index i of n along a side of N pixels.
float source_coordinate(std::uint32_t i, std::uint32_t n, std::int32_t N, float ratio) {
    if (N < 2) return 0.0f;
    const float last = static_cast<float>(N - 1);
    // A single output sample takes the middle of the side; this also keeps n - 1 below from being
    // zero.
    if (n < 2) return last / 2.0f;
    // t runs from -1 to 1 and ratio shrinks that range about the middle, so the crop's offset is
    // not needed. With N = 480, n = 256 and ratio 0.5625, the first sample falls at 0.21875 * 479
    // = 104.8 and the last at 0.78125 * 479 = 374.2.
    const float t = 2.0f * static_cast<float>(i) / static_cast<float>(n - 1) - 1.0f;
    return (ratio * t + 1.0f) * 0.5f * last;
}

// Needs n of at least 1, since the upper bound is n - 1. A non-finite coordinate gives index 0,
// because converting it to an integer would be undefined.
std::int64_t nearest_index(float v, std::int32_t n) {
    const float rounded = std::round(v);  // halves away from zero
    return std::clamp<std::int64_t>(std::isfinite(rounded) ? static_cast<std::int64_t>(rounded) : 0, 0, n - 1);
}

// The depth at a fractional source position. The nearest pixel alone decides whether there is a
// surface; neighbours only refine its value when they lie at about the same depth. A blend across
// a depth step would give a depth that lies on neither side of it.
float resample(const segmentation::SegmentationView& view, float x, float y, bool depth_aware) {
    const std::int32_t W = view.width, H = view.height;
    const auto at = [&](std::int64_t cx, std::int64_t cy) { return view.depth[static_cast<std::size_t>(cy * W + cx)]; };
    const float d0 = at(nearest_index(x, W), nearest_index(y, H));
    if (!depth_aware) return std::isnan(d0) ? kInfinity : d0;
    // A nearest pixel without finite depth stays without one even when its neighbours have some,
    // so the target's outline does not grow into the background.
    if (!std::isfinite(d0)) return d0 == -kInfinity ? -kInfinity : kInfinity;
    const std::int64_t x0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(x)), 0, W - 1);
    const std::int64_t y0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(y)), 0, H - 1);
    // At the last column or row both taps fall on the same pixel, which keeps the reads inside the
    // image.
    const std::int64_t x1 = std::min<std::int64_t>(x0 + 1, W - 1), y1 = std::min<std::int64_t>(y0 + 1, H - 1);
    const float fx = std::clamp(x - std::floor(x), 0.0f, 1.0f), fy = std::clamp(y - std::floor(y), 0.0f, 1.0f);
    // Two percent of the depth, with a floor for depths near zero. For d0 = 10 the limit is 0.2: a
    // neighbour at 10.1 joins the blend, one at 12 does not.
    const float tolerance = std::max(std::fabs(d0) * 0.02f, 1e-6f);
    const struct {
        std::int64_t x, y;
        float weight;
    } taps[4] = {{x0, y0, (1 - fx) * (1 - fy)}, {x1, y0, fx * (1 - fy)}, {x0, y1, (1 - fx) * fy}, {x1, y1, fx * fy}};
    float sum = 0.0f, weights = 0.0f;
    for (const auto& tap : taps) {
        const float d = at(tap.x, tap.y);
        if (!std::isfinite(d) || !(tap.weight > 0.0f) || std::fabs(d - d0) > tolerance) continue;
        sum += tap.weight * d;
        weights += tap.weight;
    }
    // Dividing by the accepted weight makes up for rejected taps: with weights of 0.5 for depths
    // 10 and 12, only 10 counts and the result is 5 / 0.5 = 10.
    return weights > 0.0f ? sum / weights : kInfinity;
}

bool has_target(const segmentation::SegmentationView& view) {
    return std::ranges::any_of(view.depth, [](float d) { return std::isfinite(d); });
}

}  // namespace

PatchPipelineParams pipeline_params(const inference::requests::FillRequestParameters& request) {
    PatchPipelineParams params;
    solver::PatchInferenceParams& solver = params.solver;
    solver.sample_budget = std::clamp<std::uint64_t>(request.sample_budget, 1, kMaxSampleBudget);
    // The budget is clamped first because it is the upper limit here, and its minimum of 1 keeps
    // the limits in the order std::clamp requires. A request for 10000 samples and a shortlist of
    // 5000 ends as 4096 and 4096.
    solver.shortlist_size = std::clamp<std::uint64_t>(request.shortlist_size, 1, solver.sample_budget);
    solver.standard_solver.generate_complex_patches = request.generate_complex_patches;
    solver.standard_solver.allow_odd_boundaries = request.allow_odd_boundaries;
    params.segmentation.skip_learned_fields = request.skip_learned_fields;
    return params;
}

// Resamples the depth image and narrows the camera to the centred crop. Every check comes before
// the first write, so a failed call leaves the view as it was. On success only depth, size and
// camera projection change.
std::expected<void, PatchSolverError> fit_view(segmentation::SegmentationView& view, std::uint32_t width,
                                               std::uint32_t height, bool depth_aware) {
    // Widened to 64 bits so that the products of sides here and in centred_crop do not overflow.
    const std::int64_t W = view.width, H = view.height, w = width, h = height;
    if (W < 1 || H < 1 || w < 1 || h < 1 || view.depth.size() != static_cast<std::size_t>(W * H))
        return std::unexpected(PatchSolverError::invalid_input());
    const Crop crop = centred_crop(W, H, w, h);
    // Integer division can bring a side down to 0: a 1000x1 image fitted to 1x2 gets a crop width
    // of 1 * 1 / 2 = 0.
    if (crop.width < 1 || crop.height < 1 || crop.x < 0 || crop.y < 0 || crop.x + crop.width > W ||
        crop.y + crop.height > H)
        return std::unexpected(PatchSolverError::invalid_input());
    // The share of each side that the crop keeps. At least one of the two is 1.
    const float rx = static_cast<float>(crop.width) / static_cast<float>(W);
    const float ry = static_cast<float>(crop.height) / static_cast<float>(H);
    if (!(rx > 0.0f) || !(ry > 0.0f)) return std::unexpected(PatchSolverError::invalid_input());

    // A separate buffer, because resample reads the source depth and size from the view until the
    // last pixel is done.
    std::vector<float> fitted(static_cast<std::size_t>(w * h));
    for (std::uint32_t j = 0; j < height; ++j) {
        const float y = source_coordinate(j, height, view.height, ry);
        for (std::uint32_t i = 0; i < width; ++i)
            fitted[std::size_t{j} * width + i] =
                resample(view, source_coordinate(i, width, view.width, rx), y, depth_aware);
    }
    // Kind 1 scales linearly with the kept width. Any other kind is handled as a full vertical
    // angle, where the tangent of the half angle is what scales: keeping half the height of a 90
    // degree view gives 2 * atan(0.5), about 53.1 degrees, not 45.
    if (view.camera.projection_kind == 1) {
        view.camera.projection *= rx;
    } else {
        view.camera.projection = 2.0f * std::atan(ry * std::tan(view.camera.projection / 2.0f));
        view.camera.projection_kind = 0;
    }
    view.depth = std::move(fitted);
    view.width = static_cast<std::int32_t>(width);
    view.height = static_cast<std::int32_t>(height);
    return {};
}

std::expected<void, PatchSolverError> fit_to_pipeline_view(segmentation::SegmentationView& view,
                                                           const PatchPipelineParams& params) {
    const std::int64_t pixels = std::int64_t{std::max(view.width, 0)} * std::max(view.height, 0);
    if (view.width < 1 || view.height < 1 || params.view_width < 1 || params.view_height < 1 ||
        view.depth.size() != static_cast<std::size_t>(pixels))
        return std::unexpected(PatchSolverError::invalid_input());
    // A view already at the pipeline's size is left untouched, so fitting it a second time changes
    // nothing.
    if (view.width == static_cast<std::int64_t>(params.view_width) &&
        view.height == static_cast<std::int64_t>(params.view_height))
        return {};
    return fit_view(view, params.view_width, params.view_height, params.depth_aware_resampling);
}

std::optional<segmentation::LearnedBorders> learned_view_borders(const segmentation::SegmentationView& view,
                                                                 const PatchPipelineParams& params,
                                                                 const RegionFieldNet& net,
                                                                 const RegionFieldStop& stop) {
    // Computed even when kept borders are found, because the features are part of what the lookup
    // compares.
    const std::vector<segmentation::NormalFeature> features = segmentation::normal_features(view, params.segmentation);
    const LearnedBorderInput input{.net = &net,
                                   .features = features,
                                   .depth = view.depth,
                                   .width = view.width,
                                   .height = view.height,
                                   .params = params.learned};
    if (auto kept = kept_learned_borders(input)) return kept;
    std::vector<FeaturePixel> pixels(features.size());
    std::ranges::transform(features, pixels.begin(), [](const segmentation::NormalFeature& f) {
        return FeaturePixel{f.feature0, f.feature1, f.covered};
    });
    const FeatureImageView image{static_cast<std::uint32_t>(view.width), static_cast<std::uint32_t>(view.height),
                                 pixels};
    const std::optional<RegionFields> fields = evaluate_region_fields(image, net, stop);
    // Returning ahead of keep_learned_borders means that a stopped or failed evaluation is not
    // kept as a result.
    if (!fields) return std::nullopt;
    // Both grids lie in one array: the first kRegionFieldPixels values are the border, the next as
    // many the distance. The span does not own them, so fields must outlive the learned_borders
    // call.
    const std::span<const float> all = fields->fields;
    const segmentation::FieldGrids grids{.border = all.first(kRegionFieldPixels),
                                         .distance = all.subspan(kRegionFieldPixels, kRegionFieldPixels),
                                         .background = fields->background};
    segmentation::LearnedBorders borders =
        segmentation::learned_borders(grids, view.depth, view.width, view.height, params.learned);
    keep_learned_borders(input, borders);
    return borders;
}

std::expected<solver::SolutionTopology, PatchSolverError> run_patch_inference(segmentation::SegmentationView view,
                                                                              const PatchPipelineParams& params,
                                                                              const PatchModels& models,
                                                                              const std::atomic<bool>& cancel) {
    const auto cancelled = [&] { return cancel.load(); };
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    // The view is this function's own copy and is fitted in place, so all later stages, down to
    // the welding, work in pixels of the fitted view.
    if (auto fitted = fit_to_pipeline_view(view, params); !fitted) return std::unexpected(fitted.error());
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    std::optional<segmentation::LearnedBorders> learned;
    if (!params.segmentation.skip_learned_fields && models.region_field != nullptr && has_target(view))
        learned = learned_view_borders(view, params, *models.region_field, cancelled);
    // Missing borders can mean a stop or a network without fields. This check tells them apart: a
    // stop ends as Cancelled, otherwise segmentation goes on without learned borders.
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    auto regions = segmentation::segment_view(view, params.segmentation, learned, cancel);
    if (!regions) return std::unexpected(regions.error());
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    solver::PatchLayout layout = solver::route_patch_edge_paths(std::move(regions->layout), params.solver);
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    const solver::PatchSolverFn solve = solver::template_patch_solver(models.templates);
    if (auto completed = solver::greedy_completion(layout, solve, models.fill_model, params.solver, cancel); !completed)
        return std::unexpected(completed.error());
    // Ahead of the mesh with nothing but the learned borders to bound it, a
    // fill diagonally off a corner of the mesh is kept only between the
    // fills it leans on.
    const bool bounded = params.segmentation.skip_learned_fields ||
                         std::ranges::any_of(view.guides, [](const auto& stroke) { return stroke.size() >= 2; });
    // With learned fields in use, guides of a single point do not count as a bound, so a view with
    // only such guides still takes this step.
    if (!bounded) {
        if (auto dropped = solver::drop_fills_off_mesh_corners(layout.input.map, layout.state.slots); !dropped)
            return std::unexpected(dropped.error());
    }
    if (cancelled()) return std::unexpected(PatchSolverError::cancelled());
    // The caller owns the flag for the whole call: share it without owning it.
    const std::shared_ptr<const solver::CancelFlag> shared_cancel(std::shared_ptr<void>{}, &cancel);
    auto solution = solver::build_solution_topology(layout, params.solver, shared_cancel);
    // A failed build skips these steps and its error is returned unchanged. Welding measures from
    // the positions that snapping leaves, and patches are dropped last, when welded vertices
    // already count as mesh vertices.
    if (solution) {
        snap_to_guides(*solution, view);
        weld_to_mesh_border(*solution, view);
        if (const std::size_t dropped = drop_patches_over_mesh(*solution, view))
            base::log_info("[InferenceService] Dropped {} patches over the edit mesh", dropped);
    }
    return solution;
}

}  // namespace tv::inference::patch
