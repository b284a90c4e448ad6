#pragma once

// Requests that leave the document untouched: the UV islands debug drawing
// and the inference tutorial. Routed by the dispatcher (handlers.h).

#include "actions/internal/action_context.h"

namespace tv::actions::internal {

void handle_action(ActionContext& ctx, const WriteUvIslandsDebugSvg& m);
void handle_action(ActionContext& ctx, const OpenInferenceTutorial& m);

}  // namespace tv::actions::internal
