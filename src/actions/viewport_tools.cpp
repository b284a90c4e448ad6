#include "actions/viewport_tools.h"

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

std::uint8_t idle_tool_cursor(appstate::AppState& state, std::uint64_t viewport, base::Vec2 pointer) {
    const std::unique_ptr<tools::ToolContext> context = idle_tool(state, viewport, pointer);
    return context ? context->tool->cursor(*context, state.model) : 0;
}

}  // namespace tv::actions
