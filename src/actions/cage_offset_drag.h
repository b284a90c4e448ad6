#pragma once

// What the panels and the viewport drawing read of two interactive
// adjustments: whether the occlusion depth is being adjusted, and whether a
// cage-offset drag is running (and on which object). Both are set by the
// document actions in the application state's open changes. Main thread
// only.

#include <cstdint>
#include <optional>

#include "appstate/app_state.h"

namespace tv::actions {

bool occlusion_tweak_active(const appstate::AppState& state);

// The object of the running cage-offset drag; none when no drag runs.
std::optional<std::uint64_t> cage_offset_drag_object(const appstate::AppState& state);

// The mean of the offsets `object` had when its running drag began; none
// when no drag of that object runs.
std::optional<float> cage_offset_drag_start_mean(const appstate::AppState& state, std::uint64_t object);

}  // namespace tv::actions
