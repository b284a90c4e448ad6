#include "actions/viewport_tools.h"

#include "tools/tool_choice.h"
#include "tools/tool_kinds.h"

#include "actions/internal/tool_actions.h"

namespace tv::actions {
namespace {

// Where the pointer was last seen over `viewport`; far outside it when it
// was last seen elsewhere, so that nothing counts as hovered.
base::Vec2 last_pointer_in(const appstate::AppState& state, std::uint64_t viewport) {
    const auto& last = state.tool_selection.last_pointer;
    if (last && last->viewport == viewport) return last->position;
    return {-1.0e6f, -1.0e6f};
}

std::unique_ptr<tools::ToolContext> idle_tool(appstate::AppState& state, std::uint64_t viewport,
                                              base::Vec2 pointer) {
    if (viewport > 1) return nullptr;
    const bool camera_still = state.camera_controls[viewport].is_idle();
    return internal::build_tool_context(state, internal::current_tool_choice(state), viewport, camera_still,
                                        pointer);
}

}  // namespace

bool draw_idle_tool(appstate::AppState& state, std::uint64_t viewport, view::CustomDraw& lists) {
    const std::unique_ptr<tools::ToolContext> context = idle_tool(state, viewport, last_pointer_in(state, viewport));
    if (!context) return false;
    return context->tool->draw(lists, *context, static_cast<std::uint8_t>(context->phase), state.model);
}

tools::DisplayFlags viewport_display_flags(appstate::AppState& state, std::uint64_t viewport) {
    const std::uint8_t kind =
        viewport <= 1 ? state.viewports[viewport].stage : document::stage_byte(document::Stage::Retopology);
    const tools::ToolChoice choice = tools::choose_tool(state.tool_selection, kind);
    const std::unique_ptr<tools::Tool> tool = internal::make_stage_tool(state, choice.stage, choice.tool);
    // The application keeps no per-object value edit and no display flag
    // in its hover record yet: both flags stay off.
    return tools::tool_display_flags(state.model, tool.get(), {.viewport_kind = kind});
}

std::uint8_t idle_tool_cursor(appstate::AppState& state, std::uint64_t viewport, base::Vec2 pointer) {
    const std::unique_ptr<tools::ToolContext> context = idle_tool(state, viewport, pointer);
    return context ? context->tool->cursor(*context, state.model) : 0;
}

}  // namespace tv::actions
