#include "panels/blocks/internal/rows.h"
#include "panels/element_presets.h"
#include "panels/inspectors/internal/inspectors.h"
#include "panels/inspectors/viewport/internal/display_panels.h"
#include "panels/inspectors/viewport/internal/viewport_texts.h"
#include "panels/main_window/chrome.h"

namespace tv::panels {
namespace {

namespace vt = viewport_texts;
using toolkit::Element;

Element section(const appstate::AppState& app, PanelText title, Element content) {
    return property_row(translated(app, title), spacer(false, false), std::move(content)).with_id(title.english);
}

}  // namespace

// The split of the viewport, then the display settings of what the active
// stage draws: the edit mesh and the target while retopologising and
// baking, the UV pattern (and the edit mesh in the 3D view) while
// unwrapping.
Element viewport_inspector(const appstate::AppState& app) {
    Element column = chrome::column().with_id("Viewport");
    column.expand[0] = true;
    column.children.push_back(viewport_panels::distribution_header(app));
    switch (chrome::active_stage(app)) {
        case document::Stage::Retopology:
            column.children.push_back(
                section(app, vt::kEditMeshShading, viewport_panels::retopo_editmesh_shading(app)));
            column.children.push_back(section(app, vt::kTargetShading, viewport_panels::retopo_target_shading(app)));
            break;
        case document::Stage::Bake:
            column.children.push_back(section(app, vt::kEditMeshShading, viewport_panels::bake_editmesh_shading(app)));
            column.children.push_back(section(app, vt::kTargetShading, viewport_panels::bake_target_shading(app)));
            break;
        case document::Stage::Unwrap:
            column.children.push_back(section(app, vt::kUvPattern, viewport_panels::uv_pattern(app)));
            column.children.push_back(section(app, vt::kEditMeshShading, viewport_panels::uv3d_editmesh_shading(app)));
            break;
        case document::Stage::Pack:
            column.children.push_back(section(app, vt::kUvPattern, viewport_panels::uv_pattern(app)));
            break;
    }
    return column;
}

}  // namespace tv::panels
