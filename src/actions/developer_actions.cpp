// The UV islands debug drawing of the objects being edited, behind its
// developer switch, and the inference tutorial through the shell's opener.
// Neither changes the document nor records a step.

#include <utility>

#include "actions/developer_aids.h"
#include "actions/internal/developer_actions.h"
#include "base/log.h"
#include "uv/unwrap_tasks/uv_islands_debug_svg.h"
#include "view/framing.h"

namespace tv::actions {

namespace {

bool& uv_debug_svg_enabled() {
    static bool enabled = false;
    return enabled;
}

TutorialOpener& tutorial_opener() {
    static TutorialOpener opener;
    return opener;
}

}  // namespace

void set_uv_debug_svg_enabled(bool enabled) { uv_debug_svg_enabled() = enabled; }

void set_inference_tutorial_opener(TutorialOpener opener) { tutorial_opener() = std::move(opener); }

namespace internal {

// The file goes into a fresh private folder the writer makes; nothing from
// the document or the user chooses where.
void handle_action(ActionContext& ctx, const WriteUvIslandsDebugSvg&) {
    const auto editing = view::editing_object_indices(ctx.state.model, true);
    auto written = uv::write_uv_islands_debug_svg(ctx.state.model, editing, uv_debug_svg_enabled());
    if (!written) base::log_error("{}", written.error());
}

void handle_action(ActionContext&, const OpenInferenceTutorial&) {
    const TutorialOpener& opener = tutorial_opener();
    if (!opener) {
        base::log_error("Failed to open the inference tutorial: {}", "no tutorial viewer in this build");
        return;
    }
    if (auto opened = opener(); !opened) base::log_error("Failed to open the inference tutorial: {}", opened.error());
}

}  // namespace internal

}  // namespace tv::actions
