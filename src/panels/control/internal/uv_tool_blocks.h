#pragma once

// The option blocks of the UV tools of the pack stage that the main control
// panel shows while the tool is active.

#include <optional>

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::control {

// UV Distribute: the layout mode, Keep Scale, Keep Rotation and "Apply",
// with the tool's message below when it has one, in the titled tool frame;
// nothing while the tool has no preview running.
std::optional<toolkit::Element> uv_distribute_block(const appstate::AppState& app);

}  // namespace tv::panels::control
