#pragma once

// The patch inference pipeline: the request's view, fitted to the fixed
// 256 x 256 view of the segmentation, is cut into regions (with the
// region-field network's borders when "predict ahead" is on), the regions'
// edge paths are routed, greedy completion fills them with patch templates,
// and the filled patches become one solution topology.

#include <cstdint>
#include <expected>

#include "inference/patch/patch_stages.h"
#include "inference/segmentation/segmentation.h"
#include "solver/errors.h"

namespace tv::inference::patch {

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

}  // namespace tv::inference::patch
