#pragma once

// Which tool is current in each tool stage, as the keyboard selection
// commands (select all, invert, delete selected) need it to pick an element
// kind. Without an installed source the tool path's own choice (the
// application state's tool selection) answers; tests install their own.

#include "appstate/app_state.h"

namespace tv::actions {

using appstate::CurrentTool;
// The source answers the override when it names the stage, otherwise the
// stage's chosen tool.
using appstate::CurrentToolSource;

// Installs `source` for `state` (the state's open changes keep it); an
// empty source gives the answer back to the tool path.
void set_current_tool_source(appstate::AppState& state, CurrentToolSource source);

}  // namespace tv::actions
