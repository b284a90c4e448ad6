#include "actions/internal/stage_view_actions.h"

#include <algorithm>
#include <cstdint>

#include "actions/internal/nav_actions.h"
#include "document/update/object_edits.h"
#include "view/framing.h"
#include "view/viewport_state.h"

namespace tv::actions::internal {

namespace {

using document::ViewportDistribution;
using document::ViewportDistributionContent;
using document::ViewportDistributionLayout;

// The group of a viewport stage: 2 retopology; 0, 1 and 3 the unwrap and
// pack views; 4 and up bake.
ViewportDistribution& group_of(AppState& state, std::uint8_t stage) {
    const std::size_t group = std::min<std::size_t>(view::decode_stage(stage).number, 2);
    return state.model.viewport_layout.distributions[group];
}

ViewportDistribution& active_group(AppState& state) { return group_of(state, active_stage(state)); }

// Both viewports show `stage`; the group's content chooses which one is
// the primary view.
void switch_pair(AppState& state, std::uint8_t stage) {
    const auto content = group_of(state, stage).content;
    view::set_viewport_stage_pair(state.viewports, stage, content == ViewportDistributionContent::Preview ? 1 : 0);
}

}  // namespace

void handle_action(ActionContext& ctx, const FrameAll&) {
    AppState& state = ctx.state;
    for (std::size_t i = 0; i < state.viewports.size(); ++i) {
        if (auto box = view::framing_bounds(state.model, state.viewports[i].stage))
            frame_viewport(state, i, *box, false);
    }
}

// The stage's render data is rebuilt from scratch, as a stage shows other
// parts of each object.
void handle_action(ActionContext& ctx, const ShowStage& m) {
    for (document::Object& object : ctx.state.model.objects) document::mark_render_data_stale(object);
    switch_pair(ctx.state, m.value);
}

void handle_action(ActionContext& ctx, const PressStageButton& m) {
    AppState& state = ctx.state;
    ViewportDistribution& group = group_of(state, m.value);
    if (&group != &active_group(state)) {
        switch_pair(state, m.value);
        return;
    }
    if (group.layout != ViewportDistributionLayout::Single) {
        group.ui_swap = !group.ui_swap;
        return;
    }
    group.content = group.content == ViewportDistributionContent::Primary ? ViewportDistributionContent::Preview
                                                                          : ViewportDistributionContent::Primary;
    switch_pair(state, m.value);
}

void handle_action(ActionContext& ctx, const SetStageLayout& m) {
    if (m.value > static_cast<std::uint8_t>(ViewportDistributionLayout::HorizontalSplit)) return;
    active_group(ctx.state).layout = static_cast<ViewportDistributionLayout>(m.value);
}

void handle_action(ActionContext& ctx, const SetStageContent& m) {
    if (m.value > static_cast<std::uint8_t>(ViewportDistributionContent::Preview)) return;
    active_group(ctx.state).content = static_cast<ViewportDistributionContent>(m.value);
    switch_pair(ctx.state, active_stage(ctx.state));
}

}  // namespace tv::actions::internal
