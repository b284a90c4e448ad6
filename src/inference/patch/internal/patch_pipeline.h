#pragma once

// The patch inference pipeline: the request's view, fitted to the fixed
// 256 x 256 view of the segmentation, is cut into regions (with the
// region-field network's borders when "predict ahead" is on), the regions'
// edge paths are routed, greedy completion fills them with patch templates,
// and the filled patches become one solution topology.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>

#include "inference/region_field_net.h"
#include "inference/requests/fill_request_parameters.h"
#include "inference/segmentation/segmentation.h"
#include "solver/errors.h"
#include "solver/layout.h"
#include "solver/patch_template.h"
#include "solver/search.h"
#include "solver/solution_topology.h"

namespace tv::inference::patch {

using solver::PatchSolverError;

// Every stage's tuning values, as the worker sets them for every request.
struct PatchPipelineParams {
    std::uint32_t view_width = 256;
    std::uint32_t view_height = 256;
    bool depth_aware_resampling = true;
    segmentation::SegmentationParams segmentation;
    segmentation::LearnedRegionParams learned;
    solver::PatchInferenceParams solver;
};

// The worker's values with the request's settings: budgets (0 becomes 1;
// at most 4096 samples and a shortlist no longer than the samples), the
// switches of the standard solver settings, "predict ahead".
PatchPipelineParams pipeline_params(const inference::requests::FillRequestParameters& request);

// Resamples the view to width x height from its centred crop of that
// aspect and narrows the camera to the crop. With depth-aware resampling a
// sample mixes only the neighbours within 2 % of the nearest pixel's depth.
// InvalidInput for an empty crop or a view whose depth is not its size.
std::expected<void, PatchSolverError> fit_view(segmentation::SegmentationView& view, std::uint32_t width,
                                               std::uint32_t height, bool depth_aware);

// Checks the view (a size of at least one pixel, one depth per pixel) and
// fits it to the pipeline's view size when it differs; a view of that size
// stays as it is. InvalidInput when a check or the fitting fails.
std::expected<void, PatchSolverError> fit_to_pipeline_view(segmentation::SegmentationView& view,
                                                           const PatchPipelineParams& params);

// What the stages share across requests, loaded once per program run.
struct PatchModels {
    // Null: the pipeline runs without learned borders.
    const RegionFieldNet* region_field = nullptr;
    std::shared_ptr<const solver::PatchTemplateLibrary> templates;  // never null
    solver::FillModel* fill_model = nullptr;                        // may be null
};

// The learned borders of a fitted view, or nothing when the network gives
// no fields (its failure is written to standard error) or `stop` ended
// its passes.
std::optional<segmentation::LearnedBorders> learned_view_borders(const segmentation::SegmentationView& view,
                                                                 const PatchPipelineParams& params,
                                                                 const RegionFieldNet& net,
                                                                 const RegionFieldStop& stop = {});

// Runs the stages in order and checks the cancel flag between them; a
// stage's error is returned unchanged, Cancelled whenever the flag is seen.
std::expected<solver::SolutionTopology, PatchSolverError> run_patch_inference(segmentation::SegmentationView view,
                                                                              const PatchPipelineParams& params,
                                                                              const PatchModels& models,
                                                                              const std::atomic<bool>& cancel);

}  // namespace tv::inference::patch
