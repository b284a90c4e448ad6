// The UV islands debug drawing of the objects being edited, behind its
// developer switch, and the inference tutorial through the shell's opener.
// Neither changes the document nor records a step.

#include <utility>

#include "actions/internal/developer_actions.h"
#include "base/log.h"
#include "uv/unwrap_tasks/uv_islands_debug_svg.h"
#include "view/framing.h"

namespace tv::actions {

namespace internal {

// The file goes into a fresh private folder the writer makes; nothing from
// the document or the user chooses where.
void handle_action(ActionContext& ctx, const WriteUvIslandsDebugSvg&) {
    const auto editing = view::editing_object_indices(ctx.state.model, true);
    auto written = uv::write_uv_islands_debug_svg(ctx.state.model, editing, ctx.state.uv_debug_svg_enabled);
    if (!written) base::log_error("{}", written.error());
}

void handle_action(ActionContext& ctx, const OpenInferenceTutorial&) {
    const auto& opener = ctx.state.open_inference_tutorial;
    if (!opener) {
        base::log_error("Failed to open the inference tutorial: {}", "no tutorial viewer in this build");
        return;
    }
    if (auto opened = opener(); !opened) base::log_error("Failed to open the inference tutorial: {}", opened.error());
}

}  // namespace internal

}  // namespace tv::actions
