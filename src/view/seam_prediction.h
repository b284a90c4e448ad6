#pragma once

// One entry per edit-mesh edge of a seam prediction, as the learned
// inference hands it over: the overlay draws the predicted edges and the
// actions turn them into seams.

#include <cstdint>
#include <vector>

#include "document/object.h"

namespace tv::view {

// Bit 0 of `flags` marks a predicted seam; `loop_id` names the seam loop the
// edge belongs to.
struct SeamPrediction {
    std::uint32_t flags = 0;
    std::uint32_t loop_id = 0;
};

// The seam prediction the inference left in the object's prediction slot
// (document/inference_prediction.h), one entry per edge; null when the
// slot holds none.
const std::vector<SeamPrediction>* seam_prediction_of(const document::Object& object);

}  // namespace tv::view
