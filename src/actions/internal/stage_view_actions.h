#pragma once

// The stage buttons and layout controls of the viewport pair, and Frame
// All: view changes without undo steps.

#include "actions/internal/action_context.h"

namespace tv::actions::internal {

// The viewport the user sees shows the stage value `stage` (a stage byte),
// its pair the group's other view. In the unwrap stage the value names the
// view itself (0 the scene, 1 its UVs) and the group's content is set to
// match, so that the Viewport inspector reads what is drawn; the other
// stages show the view their content names.
void show_stage_value(appstate::AppState& state, std::uint8_t stage);

void handle_action(ActionContext& ctx, const FrameAll& m);
void handle_action(ActionContext& ctx, const ShowStage& m);
void handle_action(ActionContext& ctx, const PressStageButton& m);
void handle_action(ActionContext& ctx, const SetStageLayout& m);
void handle_action(ActionContext& ctx, const SetStageContent& m);

}  // namespace tv::actions::internal
