// The EditMesh inspector: the active object's settings for the work of the
// stage its viewport shows, one section under another in a vertical scroll
// view; without anything to show, the "No active object" placeholder.

#include <utility>

#include "base/log.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/inspectors/edit_mesh/internal/sections.h"
#include "panels/inspectors/internal/inspectors.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widgets/scroll_view.h"

namespace tv::panels {

namespace {

using toolkit::Element;

constexpr toolkit::Length kEditMeshScrollFade = 20 * toolkit::kPixel;

std::vector<edit_mesh::Section> stage_sections(const appstate::AppState& app) {
    switch (chrome::active_stage(app)) {
        case document::Stage::Retopology: return edit_mesh::retopology_sections(app);
        case document::Stage::Unwrap: return edit_mesh::unwrap_sections(app, false);
        case document::Stage::Pack: return edit_mesh::unwrap_sections(app, true);
        case document::Stage::Bake: return edit_mesh::bake_sections(app);
    }
    return {};
}

// The inspector is rebuilt with every change of the state: the line is
// written when it comes to have nothing to show, not at every rebuild.
void note_emptiness(const appstate::AppState& app, bool empty) {
    const bool was_empty = std::exchange(app.edit_mesh_inspector_was_empty, empty);
    if (empty && !was_empty) base::log_info("*********** Empty inspectors");
}

Element placeholder(const appstate::AppState& app) {
    Element frame = chrome::frame(1, 0);
    frame.expand[0] = true;
    frame.children.push_back(text_label(translated(app, edit_mesh::texts::kNoActiveObject), {.align_h = 1}));
    frame.children.back().expand[0] = true;
    Element holder = chrome::column();
    holder.expand[0] = true;
    holder.children.push_back(std::move(frame));
    holder.with_id(edit_mesh::texts::kNoActiveObject.english);
    return holder;
}

}  // namespace

Element edit_mesh_inspector(const appstate::AppState& app) {
    Element column = chrome::column();
    column.expand[0] = column.expand[1] = true;
    for (edit_mesh::Section& section : stage_sections(app)) {
        if (section) column.children.push_back(std::move(*section));
    }
    note_emptiness(app, column.children.empty());
    if (column.children.empty()) {
        Element root = chrome::column();
        root.expand[0] = true;
        root.children.push_back(placeholder(app));
        return std::move(root).with_id("EditMesh");
    }
    Element scroll(std::make_unique<toolkit::widgets::ScrollView>(true, kEditMeshScrollFade));
    scroll.expand[0] = scroll.expand[1] = true;
    scroll.children.push_back(std::move(column));
    Element root = chrome::column();
    root.expand[0] = root.expand[1] = true;
    root.children.push_back(std::move(scroll));
    return std::move(root).with_id("EditMesh");
}

}  // namespace tv::panels
