#pragma once

// The tool interaction path: viewport pointer and tool input to the tool of
// the active stage, the per-stage tool choice with its overrides and
// tool-button presses, and the end of a UV Distribute preview.
//
// Tools report what they changed only through their finish response; the
// undo step it carries is pushed here, so a tool never touches the history.

#include <cstdint>
#include <memory>

#include "actions/document_message.h"
#include "actions/internal/action_context.h"
#include "tools/tool_choice.h"
#include "tools/tool_context.h"

namespace tv::actions::internal {

void handle_action(ActionContext& ctx, const ToolPointerInput& m);
void handle_action(ActionContext& ctx, const ToolEventInput& m);
void handle_action(ActionContext& ctx, const SelectStageTool& m);
void handle_action(ActionContext& ctx, const BeginToolOverride& m);
void handle_action(ActionContext& ctx, const EndToolOverride& m);
void handle_action(ActionContext& ctx, const BeginToolPress& m);
void handle_action(ActionContext& ctx, const EndToolPressInStage& m);
void handle_action(ActionContext& ctx, const BeginToolPressInActiveStage& m);
void handle_action(ActionContext& ctx, const EndToolPressInActiveStage& m);
void handle_action(ActionContext& ctx, const CancelUvDistribute& m);

// The tool serving the active viewport now; `with_press` off ignores a
// recorded tool-button press (the element kind of the selection does).
tools::ToolChoice current_tool_choice(const appstate::AppState& state, bool with_press = true);

// A new interaction for `choice` in viewport 0 or 1, or none: another
// viewport, no active object, no view, or a stage without that tool. With
// `use_view_cache` off the view is a fresh snapshot of the viewport's
// camera (for drawing while the camera moves).
std::unique_ptr<tools::ToolContext> build_tool_context(appstate::AppState& state, tools::ToolChoice choice,
                                                       std::uint64_t viewport, bool use_view_cache, base::Vec2 pointer);

// What lies under `pointer` in `view`: the shown face the view ray meets
// first, that face's half-edge nearest the pointer on screen and the UV
// coordinate under the pointer (none where the face projects flat).
tools::HoveredElement find_hovered_element(const document::Model& model, const view::ViewKey& view, base::Vec2 pointer);

// The stage factories: the tool with `tool` id of `stage` in its initial
// state, or none where that tool does not exist.
// Whether make_stage_tool can make the tool, without making it.
bool stage_tool_is_built(const appstate::AppState& state, tools::ToolStage stage, std::uint8_t tool);
std::unique_ptr<tools::Tool> make_stage_tool(appstate::AppState& state, tools::ToolStage stage, std::uint8_t tool);

// Writes the original UVs of a Distribute preview back, closes the open
// interaction and ends the Distribute tool override.
void cancel_uv_distribute_preview(appstate::AppState& state);
// Escape leaves the Distribute tool the way its panel's close does: the
// preview is cancelled. Answers whether a Distribute override was running.
bool leave_uv_distribute_on_escape(appstate::AppState& state);

// The Pack stage's Distribute tool.
inline constexpr std::uint8_t kDistributeTool = 6;

}  // namespace tv::actions::internal
