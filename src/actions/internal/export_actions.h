#pragma once

// Export and Share: the export request of the document's export
// configuration, through the desktop services of the application state.

#include "actions/internal/action_context.h"

namespace tv::actions::internal {

void handle_action(ActionContext& ctx, const Export& m);
void handle_action(ActionContext& ctx, const Share& m);

}  // namespace tv::actions::internal
