#pragma once

// One entry per edit-mesh edge of a seam prediction, as the learned
// inference hands it over: the overlay draws the predicted edges and the
// actions turn them into seams.

#include <cstdint>

namespace tv::view {

// Bit 0 of `flags` marks a predicted seam; `loop_id` names the seam loop the
// edge belongs to.
struct SeamPrediction {
    std::uint32_t flags = 0;
    std::uint32_t loop_id = 0;
};

}  // namespace tv::view
