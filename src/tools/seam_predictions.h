#pragma once

// The seam prediction the learned inference left on an object (one
// document::SeamPrediction per edge, in edge order, in the object's prediction
// slot), and turning predicted loops into seams.

#include <cstdint>
#include <memory>
#include <vector>

#include "document/object.h"
#include "document/inference_prediction.h"

namespace tv::tools {

using SeamPredictionEntries = std::vector<document::SeamPrediction>;

inline constexpr std::uint32_t kSeamPredicted = 1;

// The object's seam prediction, or null.
const SeamPredictionEntries* seam_prediction_entries(const document::Object& object);

// The handle of the prediction in the object's slot; with the object's
// inference generation it names the prediction the user sees.
std::shared_ptr<const void> seam_prediction_handle(const document::Object& object);

// Every edge still predicted with a loop id in [a, b) becomes a seam and
// leaves the prediction, which is replaced (a new handle and generation).
// False, with nothing changed, without such an edge or when one lies
// beyond the mesh's edges.
bool accept_predicted_seam_loops(document::Object& object, std::uint32_t a, std::uint32_t b);

}  // namespace tv::tools
