/*
 * Passes the state to the outliner's builder and gives the result a fixed id.
 */
#include "panels/inspectors/internal/inspectors.h"
#include "panels/outliner/internal/scene_outliner.h"

namespace tv::panels {

toolkit::Element scene_inspector(const appstate::AppState& app) {
    return outliner::build_scene_outliner(app).with_id("Scene Outliner");
}

}  // namespace tv::panels
