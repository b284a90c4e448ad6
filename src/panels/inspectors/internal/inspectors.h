#pragma once

// The four inspectors the inspector bar opens. Each builder reads the
// application state at every rebuild of the main layout, keeps nothing of
// its own, and returns the inspector's content; the main layout puts it into
// the inspector's frame.

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels {

// The active object's settings for the work of the current stage.
toolkit::Element edit_mesh_inspector(const appstate::AppState& app);
// How the viewports draw the scene.
toolkit::Element viewport_inspector(const appstate::AppState& app);
// The scene outliner: the objects and the texture sets.
toolkit::Element scene_inspector(const appstate::AppState& app);
// The document's export configuration.
toolkit::Element document_inspector(const appstate::AppState& app);

}  // namespace tv::panels
