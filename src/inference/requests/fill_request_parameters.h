#pragma once

// What a fill request carries besides the object's mesh snapshot and guides:
// the active viewport's camera and size, the target to cast rays against,
// the object's symmetry and the user's inference settings. The main thread
// fills it when it sends the request (InferenceFrame::fill_parameters); the
// worker reads it through InferenceRequest::parameters while the user goes
// on working, so everything in it is a copy or shared and immutable.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/mat4.h"
#include "document/object.h"
#include "document/viewport_layout.h"
#include "settings/settings.h"

namespace tv::inference::requests {

struct FillRequestParameters {
    document::Camera camera;
    std::int32_t viewport_width = 0;
    std::int32_t viewport_height = 0;
    // The target's pieces with their ray-cast hierarchies (shared arrays);
    // null when the object has no target.
    std::shared_ptr<const std::vector<document::TargetPieceBvh>> target;
    float depth_tolerance = 0.01f;  // the edit mesh's occlusion depth threshold, world units
    base::Mat4 symmetry_frame = base::kIdentity4;
    std::array<bool, 3> mirror_axes{};
    float snap_threshold = 0.0f;
    std::uint64_t sample_budget = 64;
    std::uint64_t shortlist_size = 2;
    bool allow_odd_boundaries = false;
    bool generate_complex_patches = false;
    bool skip_learned_fields = false;  // "predict ahead" off
};

// The search budgets of an effort level: Low, Mid, High give 64, 256, 1024
// samples and shortlists of 2, 8, 32.
struct FillEffortBudgets {
    std::uint64_t sample_budget = 64;
    std::uint64_t shortlist_size = 2;
};
inline FillEffortBudgets fill_effort_budgets(settings::InferenceModelEffort effort) {
    switch (effort) {
        case settings::InferenceModelEffort::Mid: return {256, 8};
        case settings::InferenceModelEffort::High: return {1024, 32};
        default: return {64, 2};
    }
}

}  // namespace tv::inference::requests
