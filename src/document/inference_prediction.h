#pragma once

// The form in which the inference side leaves a prediction in an object's
// prediction slot (InferencePending::payload, object.h): its kind and the
// service's own payload. A seam prediction's payload is one
// SeamPrediction per edge, in edge order. A fill prediction's payload
// is a document::InferencePreview (document/update/fill_preview.h), built on
// the worker for the request's mesh snapshot; it is stored as the object's
// ready preview.

#include <cstdint>
#include <memory>
#include <vector>

namespace tv::document {

enum class InferenceKind : std::uint8_t { None, Fill, Seam };

struct InferencePrediction {
    InferenceKind kind = InferenceKind::None;
    std::shared_ptr<const void> payload;
};

// One entry per edit-mesh edge of a seam prediction, as the learned
// inference hands it over: the overlay draws the predicted edges and the
// actions turn them into seams. Bit 0 of `flags` marks a predicted seam;
// `loop_id` names the seam loop the edge belongs to.
struct SeamPrediction {
    std::uint32_t flags = 0;
    std::uint32_t loop_id = 0;
};

struct Object;

// The seam prediction the inference left in the object's prediction slot,
// one entry per edge; null when the slot holds none.
const std::vector<SeamPrediction>* seam_prediction_of(const Object& object);

}  // namespace tv::document
