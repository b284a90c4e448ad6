#pragma once

// Keeps an object's inference overlay GPU data in step with what the
// document holds: the ready fill preview of its inference slot and its
// guide polylines, and the seams it predicts. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "document/object.h"
#include "render/gpu_upload.h"
#include "render/inference_overlay.h"

namespace tv::render {

// What the overlay was last built from.
struct InferenceOverlaySlot {
    std::optional<InferenceOverlayGpu> gpu;
    std::optional<std::uint64_t> generation;  // of the object's inference result
    std::vector<document::Guide> guides;
};

// The overlay arrays of the object's ready fill preview (none when the slot
// is empty or pending) and its guides.
InferenceOverlayArrays inference_overlay_of(const document::Object& object);

// Rebuilds the slot when the object's inference result was replaced or its
// guides changed since the last build; an object with neither has no
// overlay.
void sync_inference_overlay(InferenceOverlaySlot& slot, const document::Object& object, const GpuUpload& upload);

// Rebuilds the object's predicted seams when its prediction was replaced
// or its edit mesh changed since the last build.
void sync_seam_prediction_of(SeamPredictionGpu& state, const document::Object& object, const GpuUpload& upload);

}  // namespace tv::render
