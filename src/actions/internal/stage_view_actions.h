#pragma once

// The stage buttons and layout controls of the viewport pair, and Frame
// All: view changes without undo steps.

#include "actions/internal/action_context.h"

namespace tv::actions::internal {

void handle_action(ActionContext& ctx, const FrameAll& m);
void handle_action(ActionContext& ctx, const ShowStage& m);
void handle_action(ActionContext& ctx, const PressStageButton& m);
void handle_action(ActionContext& ctx, const SetStageLayout& m);
void handle_action(ActionContext& ctx, const SetStageContent& m);

}  // namespace tv::actions::internal
