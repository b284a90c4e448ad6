#pragma once

// The option blocks of the gizmo tools that the main control panel shows
// while the tool is active: Modify Symmetry Origin and Mesh Clone in the
// retopology stage, Packing Area Transform and UV Transform in the pack
// stage.

#include <optional>

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::control {

// The gizmo mode, the precise switch and the three origin resets, in the
// titled tool frame; nothing without an active object.
std::optional<toolkit::Element> symmetry_origin_block(const appstate::AppState& app);

// "Write to Mesh" and "Flip X" in the titled tool frame.
std::optional<toolkit::Element> mesh_clone_block(const appstate::AppState& app);

// Reset, next UDIM and the two halvings of the active object's texture
// set's packing area; nothing without an active object with a texture set.
std::optional<toolkit::Element> packing_area_block(const appstate::AppState& app);

// What UV Transform moves ("Affect") and the accumulate switch; only while
// the active viewport is a 3D or UV view of the unwrap stages.
std::optional<toolkit::Element> uv_transform_block(const appstate::AppState& app);

}  // namespace tv::panels::control
