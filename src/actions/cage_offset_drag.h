#pragma once

// What the viewport drawing reads of two interactive adjustments: whether
// the occlusion depth is being adjusted, and whether a cage-offset drag is
// running (and on which object). Both are set by the document actions on
// the main thread; the queries may be called from any thread.

#include <cstdint>
#include <optional>

namespace tv::actions {

bool occlusion_tweak_active();

// The object of the running cage-offset drag; none when no drag runs.
std::optional<std::uint64_t> cage_offset_drag_object();

// The mean of the offsets `object` had when its running drag began; none
// when no drag of that object runs.
std::optional<float> cage_offset_drag_start_mean(std::uint64_t object);

}  // namespace tv::actions
