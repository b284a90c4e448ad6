#pragma once

// The Viewport inspector's pieces: how the viewport is split for the active
// stage, and the display settings of the edit mesh, the target and the UV
// layout, one panel per stage and subject. Each panel is a column of
// labelled rows whose controls post the setting's PropertyChange.

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::viewport_panels {

toolkit::Element retopo_editmesh_shading(const appstate::AppState& app);
toolkit::Element retopo_target_shading(const appstate::AppState& app);
toolkit::Element bake_editmesh_shading(const appstate::AppState& app);
toolkit::Element bake_target_shading(const appstate::AppState& app);
toolkit::Element uv_pattern(const appstate::AppState& app);
toolkit::Element uv3d_editmesh_shading(const appstate::AppState& app);

// "Distribution" (Single or Split) and, for a single viewport, what it
// shows; for a split one, the button that swaps the two.
toolkit::Element distribution_header(const appstate::AppState& app);

}  // namespace tv::panels::viewport_panels
