#pragma once

// The patch pipeline's stages as tools outside the program run them (the
// training bindings measure the networks and searches on the program's own
// views): a request for a triangle target, its view fitted as the worker
// fits it, and the stages on that view. The worker itself answers requests
// through patch_request.h.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/vec.h"
#include "document/object.h"
#include "editmesh/mesh.h"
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

// The request a square viewport of `viewport` pixels a side sends through
// `camera` for a target of one piece: `corners` and `triangles` (three
// corner indices each), with its ray-cast hierarchy. Every other field
// keeps its default. A message when the triangles do not come in threes or
// name a corner that does not exist.
std::expected<requests::FillRequestParameters, std::string> triangle_target_request(
    std::vector<base::Vec3> corners, std::vector<std::uint32_t> triangles, const document::Camera& camera,
    std::int32_t viewport);

// The depth image's size for a viewport: each side times 0.25, truncated.
std::int32_t quarter_size(std::int32_t viewport_side);

// The request's view of the target around `mesh` with `guides`, fitted to
// the pipeline's view size as the stages below expect it; nothing when the
// viewport is too small for a depth image or the fitting fails.
std::optional<segmentation::SegmentationView> fitted_request_view(const requests::FillRequestParameters& request,
                                                                  const editmesh::Mesh& mesh,
                                                                  const std::vector<document::Guide>& guides,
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
// its passes. The last borders made are kept: a view whose features and
// depth equal theirs takes them without the network running.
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
