#pragma once

// The stage's idle tool as the viewport shows it while no tool interaction
// is open: its overlay in the viewport's draw lists and its hover cursor.
// The tool is made for the one call and dropped: it opens no interaction.

#include <cstdint>

#include "appstate/app_state.h"
#include "base/vec.h"
#include "tools/tool.h"
#include "view/custom_draw.h"

namespace tv::actions {

// Appends the idle tool's overlay for viewport 0 or 1; answers whether it
// drew. While the camera moves the tool sees a fresh view of the camera
// instead of the view cache, which would be rebuilt every frame.
bool draw_idle_tool(appstate::AppState& state, std::uint64_t viewport, view::CustomDraw& lists);

// The idle tool's cursor with the pointer at `pointer` (viewport pixels);
// 0 when there is no tool or it leaves the choice to the viewport.
std::uint8_t idle_tool_cursor(appstate::AppState& state, std::uint64_t viewport, base::Vec2 pointer);

// The display flags of the tool that serves `viewport` (its stage's tool,
// or a held tool-button press), as the frame's overlay options want them
// (pack with view::pack_display_flags). A viewport index above 1 counts as
// a retopology view.
tools::DisplayFlags viewport_display_flags(appstate::AppState& state, std::uint64_t viewport);

}  // namespace tv::actions
