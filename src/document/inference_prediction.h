#pragma once

// The form in which the inference side leaves a prediction in an object's
// prediction slot (InferencePending::payload, object.h): its kind and the
// service's own payload. A seam prediction's payload is one
// view::SeamPrediction per edge, in edge order. A fill prediction's payload
// is a document::InferencePreview (document/update/fill_preview.h), built on
// the worker for the request's mesh snapshot; it is stored as the object's
// ready preview.

#include <cstdint>
#include <memory>

namespace tv::document {

enum class InferenceKind : std::uint8_t { None, Fill, Seam };

struct InferencePrediction {
    InferenceKind kind = InferenceKind::None;
    std::shared_ptr<const void> payload;
};

}  // namespace tv::document
