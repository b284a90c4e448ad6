#pragma once

// The blocks of the Vertex Edit, Edge Edit and Face Edit tools: the actions
// on the active object's selection of the tool's element kind (shown only
// while something of that kind is selected) above the kind's selection
// panel.

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::control {

toolkit::Element vertex_edit_block(const appstate::AppState& app);
toolkit::Element edge_edit_block(const appstate::AppState& app);
toolkit::Element face_edit_block(const appstate::AppState& app);

}  // namespace tv::panels::control
