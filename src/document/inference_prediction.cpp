/*
 * Unwraps an object's pending inference down to its seam predictions. The inner payload is
 * untyped, so `kind` must be Seam before the cast; the returned pointer does not keep the payload
 * alive.
 */
#include "document/inference_prediction.h"

#include <variant>

#include "document/object.h"

namespace tv::document {

const std::vector<SeamPrediction>* seam_prediction_of(const Object& object) {
    const auto* pending = std::get_if<InferencePending>(&object.inference.preview);
    if (!pending || !pending->payload) return nullptr;
    const auto* prediction = static_cast<const InferencePrediction*>(pending->payload.get());
    if (prediction->kind != InferenceKind::Seam || !prediction->payload) return nullptr;
    return static_cast<const std::vector<SeamPrediction>*>(prediction->payload.get());
}

}  // namespace tv::document
