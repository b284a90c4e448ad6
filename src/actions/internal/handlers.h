#pragma once

// The action handlers the dispatcher routes to: each group of actions
// declares `void handle_action(ActionContext&, const <Message>&)` overloads
// in its own header, listed here.

#include "actions/internal/action_context.h"
#include "actions/internal/developer_actions.h"
#include "actions/internal/export_actions.h"
#include "actions/internal/mesh_edit_actions.h"
#include "actions/internal/nav_actions.h"
#include "actions/internal/object_actions.h"
#include "actions/internal/pack_target_actions.h"
#include "actions/internal/poly_fill_actions.h"
#include "actions/internal/stage_view_actions.h"
#include "actions/internal/tool_actions.h"

namespace tv::actions::internal {

// Gives the dispatcher's lookup of `handle_action` a name to find whatever
// groups are listed; no message has this type.
struct NoAction {};
void handle_action(ActionContext&, const NoAction&) = delete;

}  // namespace tv::actions::internal
