// The stage factories: a tool id of a stage to a tool in its initial state.
// Tools that do not exist yet answer none, so a press with them opens no
// interaction.

#include "actions/internal/tool_actions.h"
#include "tools/uv_distribute_tool.h"

namespace tv::actions::internal {

namespace {

std::unique_ptr<tools::Tool> pack_tool(std::uint8_t tool) {
    if (tool == kDistributeTool) return std::make_unique<tools::UvDistributeTool>();
    return nullptr;
}

}  // namespace

bool stage_tool_is_built(const appstate::AppState& state, tools::ToolStage stage, std::uint8_t tool) {
    if (state.tool_selection.make_tool) return true;  // a test's tools stand in for every kind
    return stage == tools::ToolStage::Pack && tool == kDistributeTool;
}

std::unique_ptr<tools::Tool> make_stage_tool(appstate::AppState& state, tools::ToolStage stage, std::uint8_t tool) {
    if (state.tool_selection.make_tool) return state.tool_selection.make_tool(stage, tool);
    switch (stage) {
        case tools::ToolStage::Pack: return pack_tool(tool);
        case tools::ToolStage::Retopology:
        case tools::ToolStage::Unwrap:
        case tools::ToolStage::Bake: return nullptr;
    }
    return nullptr;
}

}  // namespace tv::actions::internal
