/*
 * Digs the per-edge seam vector out of an object's pending inference; the returned pointer is
 * borrowed from the payload there, so it must not outlive it.
 */
#include "view/seam_prediction.h"

#include <variant>

#include "document/inference_prediction.h"

namespace tv::view {

const std::vector<SeamPrediction>* seam_prediction_of(const document::Object& object) {
    const auto* pending = std::get_if<document::InferencePending>(&object.inference.preview);
    if (!pending || !pending->payload) return nullptr;
    const auto* prediction = static_cast<const document::InferencePrediction*>(pending->payload.get());
    // The kind must be checked before the cast below, because static_cast cannot tell another
    // kind's payload from a seam vector.
    if (prediction->kind != document::InferenceKind::Seam || !prediction->payload) return nullptr;
    return static_cast<const std::vector<SeamPrediction>*>(prediction->payload.get());
}

}  // namespace tv::view
