// The stage factories: a tool id of a stage to a tool in its initial state.
// Tools that do not exist yet answer none, so a press with them opens no
// interaction.

#include "actions/internal/tool_actions.h"
#include "actions/internal/uv_messages.h"
#include "tools/tool_kinds.h"

namespace tv::actions::internal {

bool stage_tool_is_built(const appstate::AppState& state, tools::ToolStage stage, std::uint8_t tool) {
    if (state.tool_selection.make_tool) return true;  // a test's tools stand in for every kind
    return tools::make_tool(stage, tool) != nullptr;  // factories are cheap
}

std::unique_ptr<tools::Tool> make_stage_tool(appstate::AppState& state, tools::ToolStage stage, std::uint8_t tool) {
    if (state.tool_selection.make_tool) return state.tool_selection.make_tool(stage, tool);
    // The Tweak block's "Affect" choice: 1 moves whole islands.
    // The unwrap pencil's cross unwraps in the background on the state's
    // task service; the state outlives every tool.
    const tools::ToolFactoryOptions options{
        .island_transform = state.tool_settings.uv_transform_element.value == 1,
        .selection_modes = {state.tool_settings.vertex_selection_mode.value, state.tool_settings.edge_selection_mode.value,
                            state.tool_settings.face_selection_mode.value,
                            state.tool_settings.island_selection_mode.value,
                            state.tool_settings.uv_vertex_selection_mode.value},
        .start_island_unwrap = tools::start_island_unwrap(uv_action_context(state), *state.tasks)};
    return tools::make_tool(stage, tool, options);
}

}  // namespace tv::actions::internal
