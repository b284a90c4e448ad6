#include "panels/inspectors/inspectors.h"
#include "panels/main_window/chrome.h"

namespace tv::panels {

toolkit::Element edit_mesh_inspector(const appstate::AppState&) { return chrome::column().with_id("EditMesh"); }

}  // namespace tv::panels
