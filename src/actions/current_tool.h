#pragma once

// Which tool is current in each tool stage, as the keyboard selection
// commands (select all, invert, delete selected) need it to pick an element
// kind. Without an installed source the tool path's own choice (the
// application state's tool selection) answers; tests install their own.

#include <cstdint>
#include <functional>
#include <optional>

#include "appstate/app_state.h"

namespace tv::actions {

struct CurrentTool {
    std::uint8_t tool = 0;
    std::uint8_t uv_pick_mode = 0;  // the pack stage's pick tool: 0 corners, 1 islands
};

// `tool_stage` is a stage index (document/stage.h). The source answers
// the override when it names the stage, otherwise the stage's chosen tool.
using CurrentToolSource = std::function<std::optional<CurrentTool>(const appstate::AppState&, std::uint8_t tool_stage)>;

void set_current_tool_source(CurrentToolSource source);

}  // namespace tv::actions
