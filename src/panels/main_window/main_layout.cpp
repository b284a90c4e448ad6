#include "panels/main_window/main_layout.h"

#include "panels/control/internal/control_panel.h"
#include "panels/inspectors/internal/inspectors.h"
#include "panels/main_window/chrome.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/main_window/toolbar.h"
#include "panels/element_presets.h"
#include "panels/internal/stats_panel.h"
#include "panels/settings/internal/navigation_help.h"
#include "toolkit/layout.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/icon.h"
#include "toolkit/widgets/scroll_view.h"

namespace tv::panels {
namespace {

using toolkit::Element;

constexpr toolkit::Length kInspectorScrollFade = 20 * toolkit::kPixel;

Element icon_button(std::string_view icon, toolkit::MessagePtr message) {
    Element glyph = chrome::aligned(toolkit::widgets::icon(std::string(icon)), 1, 1);
    Element button = toolkit::widgets::button(std::move(glyph), toolkit::Effects::message(std::move(message)));
    static_cast<toolkit::widgets::ButtonBehavior&>(*button.widget).highlight.kind = toolkit::widgets::kHighlightSurface;
    return button;
}

// The open inspector's frame: `height` px tall (0: as tall as its content)
// but never taller than the window leaves it. A content without a scrolling
// view of its own scrolls within the frame then.
Element inspector_frame(Element content, int height, bool scrolls_itself) {
    Element frame = chrome::frame(1, 0).with_id("insp_panel");
    frame.preferred_size = toolkit::Size{kInspectorWidth * toolkit::kPixel, height * toolkit::kPixel};
    frame.min_size = toolkit::Size{kInspectorWidth * toolkit::kPixel, 0};
    if (scrolls_itself) {
        frame.children.push_back(std::move(content));
        return frame;
    }
    auto view = std::make_unique<toolkit::widgets::ScrollView>(true, kInspectorScrollFade);
    view->fits_content = true;
    Element scroll(std::move(view));
    scroll.expand[0] = true;
    scroll.children.push_back(std::move(content));
    frame.children.push_back(std::move(scroll));
    return frame;
}

Element top_bar(const appstate::AppState& app, const toolkit::Theme* theme) {
    Element bar = chrome::row(chrome::kGap1, chrome::left_handed(app)).with_id("topbar");
    bar.expand[0] = true;
    bar.align[0] = 1;
    bar.children.push_back(spacer(true, false));
    bar.children.push_back(stage_selector(app, theme));
    bar.children.push_back(inspector_bar(app, theme));
    return bar;
}

// The stage's one-press actions; none in the retopology stage.
std::optional<Element> stage_actions(const appstate::AppState& app) {
    Element column = chrome::column();
    column.expand[0] = true;
    switch (chrome::active_stage(app)) {
        case document::Stage::Unwrap:
        case document::Stage::Pack:
            column.children.push_back(stage_action_button(texts::kActionUnwrap, "action::unwrap",
                                                          chrome::document_message(actions::RunUnwrapStageAction{}),
                                                          app.controller.translate));
            column.children.push_back(stage_action_button(texts::kActionPackIslands, "action::pack",
                                                          chrome::document_message(actions::PackIslands{}),
                                                          app.controller.translate));
            break;
        case document::Stage::Bake:
            column.children.push_back(stage_action_button(texts::kActionBake, "action::bake",
                                                          chrome::document_message(actions::BakeObjects{}),
                                                          app.controller.translate));
            break;
        case document::Stage::Retopology: return std::nullopt;
    }
    return column;
}

// The height an element takes when laid out on its own.
toolkit::Length laid_out_height(Element e, const toolkit::UpdateContext& ctx) {
    const toolkit::LayoutContext layout{ctx.theme, ctx.measurer};
    toolkit::layout_tree(e, layout, toolkit::Size{1 << 30, 1 << 30}, false);
    return e.size.h;
}

// `bottom_room`: how far the column's foot keeps above the window's, for the
// navigation help button, which sits at the bottom of the other side and
// would cover the stage's actions where the window is too narrow for both.
Element side_column(const appstate::AppState& app, bool inspector_open, toolkit::Length bottom_room) {
    Element status = status_line(app, inspector_open);
    // The control panel may widen the column; the strip keeps to the side
    // of the user's hand.
    Element status_line = chrome::row(0, chrome::left_handed(app));
    status_line.expand[0] = true;
    status_line.children.push_back(spacer(true, false));
    status_line.children.push_back(std::move(status));
    // The column runs down the screen, so the stage's actions sit at the
    // bottom.
    Element column = chrome::column();
    column.expand[1] = true;
    column.children.push_back(std::move(status_line));
    // The control panel holds the stage's actions below the tool's block;
    // while a task runs it shows only the task form.
    std::optional<Element> panel = control::build_main_control_panel(app);
    std::optional<Element> actions =
        inspector_open || control::task_running(app) ? std::nullopt : stage_actions(app);
    if (panel || actions) column.children.push_back(spacer(false, true));
    if (panel) column.children.push_back(std::move(*panel));
    if (actions) column.children.push_back(std::move(*actions));
    if (bottom_room > 0) {
        Element room = spacer(false, false);
        room.preferred_size = room.min_size = toolkit::Size{0, bottom_room};
        column.children.push_back(std::move(room));
    }
    return column;
}

}  // namespace

// The strip at the outer end and the camera buttons towards the toolbar,
// mirrored with the rest of the screen in the left-handed layout; the
// strip's list opens outwards, away from the buttons and the toolbar.
Element status_line(const appstate::AppState& app, bool inspector_open) {
    const bool left_handed = chrome::left_handed(app);
    Element status = chrome::row(chrome::kGap1, left_handed);
    status.children.push_back(
        stats_strip(app.model, app.document_side.panels.statistics_mask, app.controller.translate, !left_handed));
    if (!inspector_open) {
        status.children.push_back(spacer(true, false));
        status.children.push_back(camera_frame_buttons());
    }
    return status;
}

toolkit::Length status_line_height(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    return laid_out_height(status_line(app, app.document_side.panels.panel_choice < kInspectorCount), ctx);
}

Element camera_frame_buttons() {
    Element column = chrome::column();
    column.children.push_back(
        icon_button("app::camera_frame_reset", chrome::document_message(actions::FrameScene{})).with_id("frame_scene"));
    column.children.push_back(
        icon_button("app::camera_frame_object", chrome::document_message(actions::FrameActiveObject{}))
            .with_id("frame_object"));
    return column;
}

Element stage_action_button(PanelText label, std::string_view icon, toolkit::MessagePtr message,
                            const appstate::Translate& translate) {
    Element face = chrome::row();
    face.align[1] = 1;
    face.children.push_back(chrome::aligned(toolkit::widgets::icon(std::string(icon)), 0, 1));
    face.children.push_back(chrome::aligned(toolkit::widgets::label(translated(translate, label)), 0, 1));
    Element button = toolkit::widgets::button(std::move(face), toolkit::Effects::message(std::move(message)));
    button.with_id(label.english);
    button.expand[0] = true;
    return button;
}

std::optional<Element> inspector_panel_of(const appstate::AppState& app, std::uint8_t open_inspector) {
    switch (open_inspector) {
        case kInspectorEditMesh: return inspector_frame(edit_mesh_inspector(app), 650, true);
        case kInspectorViewport: return inspector_frame(viewport_inspector(app), 0, false);
        case kInspectorScene: return inspector_frame(scene_inspector(app), 650, true);
        case kInspectorDocument: return inspector_frame(document_inspector(app), 0, false);
        default: return std::nullopt;
    }
}

namespace {

// The width the toolbar and the inspector leave, in which the side column
// keeps to the toolbar's side: as wide as its content where the room
// allows, else as wide as the room, where the tool's options wrap onto
// more lines. (A column wider than the room would push the toolbar's
// room, the inspector and the top bar above them out of the window.)
Element side_room(Element column, const appstate::AppState& app) {
    column.align[0] = chrome::handed_side(app);
    Element room = chrome::frame(0, 0, {0, 0});
    room.expand[0] = room.expand[1] = true;
    room.children.push_back(std::move(column));
    return room;
}

// The inspector, the toolbar's room and the side column along the bottom
// of the top bar, on the side of the user's hand.
Element main_row(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    std::optional<Element> inspector = inspector_panel_of(app, app.document_side.panels.panel_choice);
    Element row = chrome::row(chrome::kGap1, chrome::left_handed(app));
    row.expand[0] = row.expand[1] = true;
    std::optional<Element> help = navigation_help_button(app);
    const toolkit::Length help_room = help ? laid_out_height(std::move(*help), ctx) : 0;
    row.children.push_back(side_room(side_column(app, inspector.has_value(), help_room), app));
    // The toolbar layer's toolbar sits between the inspector and the side
    // column, below this layer: the column keeps clear of it.
    Element toolbar_room = spacer(false, false);
    toolbar_room.preferred_size = toolbar_room.min_size = toolkit::Size{toolbar_width(app, ctx), 0};
    row.children.push_back(std::move(toolbar_room));
    if (inspector) row.children.push_back(std::move(*inspector));
    return row;
}

}  // namespace

toolkit::Length first_viewport_least_width(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    if (!chrome::split_layout(app)) return 0;
    Element row = main_row(app, ctx);
    const toolkit::LayoutContext layout{ctx.theme, ctx.measurer};
    toolkit::layout_tree(row, layout, toolkit::Size{0, 1 << 30}, false);
    return std::max(row.measured_min.w, toolbar_layer_least_width(app, ctx));
}

std::optional<std::vector<Element>> MainLayout::view(const toolkit::UpdateContext& ctx) {
    const auto* app = dynamic_cast<const appstate::AppState*>(ctx.state);
    if (!app) return std::nullopt;
    // Below the top bar: the main row and the navigation help, stacked.
    Element below_bar = chrome::frame(0, 0, {0, 0});
    below_bar.expand[0] = below_bar.expand[1] = true;
    below_bar.children.push_back(main_row(*app, ctx));
    if (std::optional<Element> help = navigation_help_button(*app)) below_bar.children.push_back(std::move(*help));

    Element page = chrome::column();
    page.expand[0] = page.expand[1] = true;
    page.children.push_back(top_bar(*app, ctx.theme));
    page.children.push_back(
        chrome::over_first_viewport(*app, std::move(below_bar), first_viewport_least_width(*app, ctx)));

    Element root = chrome::frame(0, 0, {10 * toolkit::kPixel, 0});
    root.expand[0] = root.expand[1] = true;
    root.children.push_back(std::move(page));
    std::vector<Element> out;
    out.push_back(std::move(root));
    return out;
}

}  // namespace tv::panels
