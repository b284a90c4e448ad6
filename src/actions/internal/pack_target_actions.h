#pragma once

// Packing towards one island or one UDIM tile from the UV view.

#include "actions/document_message.h"
#include "actions/internal/action_context.h"

namespace tv::actions::internal {

// Runs only while the active viewport shows the Pack stage and the message
// names the active object with its texture set; otherwise nothing happens.
// `target_kind` 0 packs island `value` of the object alone (the other
// islands stay), 1 packs the selected islands into UDIM tile `value`.
void handle_action(ActionContext& ctx, const PackIslandTarget& m);

}  // namespace tv::actions::internal
