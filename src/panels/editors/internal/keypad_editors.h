#pragma once

// The value settings of the number fields that edit the document directly:
// an object's cage offset and occlusion distance, which follow the begin,
// update and end protocol of a tweak, and a texture set's padding, which is
// one step. The keypad such a field opens hands its typed value through all
// three callbacks, so a tweak is begun, given the value and ended; an end
// alone would end a tweak that never ran and change nothing.

#include <cstdint>

#include "toolkit/widgets/value.h"

namespace tv::panels {

// The cage offset field shows `offset`; each change it sends is its value
// less `drag_start`, the value the offsets' change is measured from (the
// offsets' mean when the drag began), so a drag moves every offset by how
// far the field moved and never by the mean once more.
toolkit::widgets::ValueSettings cage_offset_settings(std::uint64_t object, float offset, float drag_start = 0.0f);
toolkit::widgets::ValueSettings occlusion_distance_settings(std::uint64_t object, float distance);
// From 0 to the largest padding a texture set takes.
toolkit::widgets::ValueSettings texture_padding_settings(std::uint64_t texture_set, std::uint32_t padding);

}  // namespace tv::panels
