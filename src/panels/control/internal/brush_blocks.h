#pragma once

// The option blocks of the brush tools: the Move and Relax brushes (radius,
// strength, and whether only selected elements are touched) and the bake
// stage's cage relax brush (radius and strength). The radius is the same
// setting the selection panel shows in its brush mode.

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::control {

// The brush radius slider (0 to 1, default 0.2), named "brush_radius".
toolkit::Element brush_radius_slider(const appstate::AppState& app);

toolkit::Element brush_options_block(const appstate::AppState& app);
toolkit::Element cage_relax_brush_block(const appstate::AppState& app);

}  // namespace tv::panels::control
