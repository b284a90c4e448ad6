// The tool choice per stage: chosen tools, the temporary override, the
// tool-button press (a click chooses, a hold borrows), and leaving a UV
// Distribute preview.

#include <chrono>
#include <utility>

#include "actions/internal/stage_view_actions.h"
#include "actions/internal/tool_actions.h"
#include "tools/tool_choice.h"
#include "tools/tool_names.h"

namespace tv::actions::internal {

namespace {

using appstate::AppState;
using tools::ToolStage;

// The viewports show the selector's stage: a pack tool the UVs, an unwrap
// tool the scene.
void switch_stage(AppState& state, std::uint8_t selector) { show_stage_value(state, tools::viewport_stage_of(selector)); }

void clear_override(AppState& state) { state.tool_selection.override_stage = tools::kNoOverride; }

bool distribute_overrides(const AppState& state) {
    const auto& selection = state.tool_selection;
    return selection.override_stage == static_cast<std::uint8_t>(ToolStage::Pack) &&
           selection.override_tool == kDistributeTool;
}

ToolStage active_tool_stage(const AppState& state) { return current_tool_choice(state, false).stage; }

// Timed by when the input happened, else now: a key's or button's own time
// keeps a quick tap a tap when a long frame lies between reading its press
// and its release.
void begin_press(AppState& state, ToolStage stage, std::uint8_t tool, double input_time = 0) {
    clear_override(state);
    state.tool_selection.press =
        tools::ToolPress{stage, tool, tools::input_time_point(state.tool_selection, input_time)};
}

// A chosen tool that this build cannot make yet says so, titled by the
// tool's name, instead of leaving the viewport silently inert.
void notify_if_not_built(AppState& state, ToolStage stage, std::uint8_t tool) {
    if (stage_tool_is_built(state, stage, tool)) return;
    constexpr std::string_view kKey = "tools.notices.not_available";
    const auto& translate = state.controller.translate;
    std::string text = translate ? translate(kKey) : std::string(kKey);
    if (text == kKey) text = "This tool is not available yet.";
    base::Notification notice{.text = std::move(text), .kind = base::NotificationKind::Info};
    if (const auto name = tools::tool_name(stage, tool)) notice.title = std::string(name->name);
    state.notifications.add(std::move(notice));
}

void end_press(AppState& state, ToolStage stage, std::uint8_t tool, double input_time = 0) {
    auto& selection = state.tool_selection;
    const std::optional<tools::ToolPress> press = std::exchange(selection.press, std::nullopt);
    if (!press || press->stage != stage || press->tool != tool) return;
    if (!tools::is_click(*press, tools::input_time_point(state.tool_selection, input_time))) return;
    selection.chosen[static_cast<std::size_t>(stage)] = tool;
    notify_if_not_built(state, stage, tool);
}

}  // namespace

void cancel_uv_distribute_preview(AppState& state) {
    if (state.document_side.distribute.snapshot) state.history.set_open_change(nullptr);
    uv::cancel_uv_distribute(state.model, state.document_side.distribute);
    state.active_tool.reset();
    if (distribute_overrides(state)) clear_override(state);
}

bool leave_uv_distribute_on_escape(AppState& state) {
    if (!distribute_overrides(state)) return false;
    cancel_uv_distribute_preview(state);
    return true;
}

void handle_action(ActionContext& ctx, const SelectStageTool& m) {
    if (m.stage >= document::kStageCount) return;
    switch_stage(ctx.state, m.stage);
    clear_override(ctx.state);
    ctx.state.tool_selection.chosen[m.stage] = m.tool;
}

void handle_action(ActionContext& ctx, const BeginToolOverride& m) {
    if (m.stage >= document::kStageCount) return;
    switch_stage(ctx.state, m.stage);
    ctx.state.document_side.panels.panel_choice = 255;
    ctx.state.tool_selection.override_stage = m.stage;
    ctx.state.tool_selection.override_tool = m.tool;
}

void handle_action(ActionContext& ctx, const EndToolOverride&) {
    if (distribute_overrides(ctx.state)) {
        cancel_uv_distribute_preview(ctx.state);
    } else {
        clear_override(ctx.state);
    }
}

void handle_action(ActionContext& ctx, const BeginToolPress& m) {
    if (m.stage >= document::kStageCount) return;
    begin_press(ctx.state, static_cast<ToolStage>(m.stage), m.tool, m.input_time);
}

void handle_action(ActionContext& ctx, const EndToolPressInStage& m) {
    if (m.stage >= document::kStageCount) {
        ctx.state.tool_selection.press.reset();
        return;
    }
    end_press(ctx.state, static_cast<ToolStage>(m.stage), m.tool, m.input_time);
}

void handle_action(ActionContext& ctx, const BeginToolPressInActiveStage& m) {
    begin_press(ctx.state, active_tool_stage(ctx.state), m.tool, m.input_time);
}

void handle_action(ActionContext& ctx, const EndToolPressInActiveStage& m) {
    end_press(ctx.state, active_tool_stage(ctx.state), m.tool, m.input_time);
}

void handle_action(ActionContext& ctx, const CancelUvDistribute&) { cancel_uv_distribute_preview(ctx.state); }

}  // namespace tv::actions::internal
