#include "panels/inspectors/inspectors.h"
#include "panels/outliner/scene_outliner.h"

namespace tv::panels {

toolkit::Element scene_inspector(const appstate::AppState& app) {
    return outliner::build_scene_outliner(app).with_id("Scene Outliner");
}

}  // namespace tv::panels
