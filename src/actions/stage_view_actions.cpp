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

// The distribution of a stage byte's group.
ViewportDistribution& group_of(AppState& state, std::uint8_t stage) {
    const document::StageGroup group = document::stage_group(document::stage_of_byte(stage));
    return state.model.viewport_layout.distributions[document::group_index(group)];
}

ViewportDistribution& active_group(AppState& state) { return group_of(state, active_stage(state)); }

// Both viewports show `stage`; the group's content chooses which one is
// the primary view.
void switch_pair(AppState& state, std::uint8_t stage) {
    const auto content = group_of(state, stage).content;
    view::set_viewport_stage_pair(state.viewports, stage, content == ViewportDistributionContent::Preview ? 1 : 0);
}

// The one viewport of a single layout, or the active one of a split.
std::size_t shown_viewport(AppState& state, std::uint8_t stage) {
    const bool split = group_of(state, stage).layout != ViewportDistributionLayout::Single;
    return split && state.active_viewport <= 1 ? state.active_viewport : 0;
}

}  // namespace

void show_stage_value(AppState& state, std::uint8_t stage) {
    if (document::stage_group(document::stage_of_byte(stage)) == document::StageGroup::UnwrapAndPack) {
        // The scene is the primary view: in the shown viewport for the
        // scene, in the other one for the UVs.
        const std::size_t shown = shown_viewport(state, stage);
        const bool scene = document::stage_of_byte(stage) == document::Stage::Unwrap;
        const std::size_t primary = scene ? shown : shown ^ 1;
        group_of(state, stage).content =
            primary == 0 ? ViewportDistributionContent::Primary : ViewportDistributionContent::Preview;
    }
    switch_pair(state, stage);
}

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
    show_stage_value(ctx.state, m.value);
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
