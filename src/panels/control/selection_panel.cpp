/*
 * Builds the selection panel for one kind of element, along with the action buttons and the bar
 * that other panels can use. The kind decides two things that must agree: mode_setting picks the
 * stored setting, and selection_modes picks the choices offered for it. The panel then adds the
 * accumulate switch, a radius slider in brush mode, and buttons that act on the active object.
 */
#include "panels/control/internal/selection_panel.h"

#include <array>
#include <functional>
#include <memory>

#include "actions/document_message.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/control/internal/brush_blocks.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/editors/internal/enum_selector.h"
#include "panels/editors/internal/value_slider.h"
#include "panels/element_presets.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/icon.h"

namespace tv::panels::control {
namespace {

using toolkit::Element;

using namespace texts;

// Each entry pairs a label with the stored mode value, and the table order is the display order
// only. The vertex loop stands third but is stored as 4. selection_panel compares the stored value
// with kBrushSelection whatever the kind, so brush needs the same number in each table that offers
// it.
constexpr std::array<SelectionModeOption, 5> kVertexModes = {
    {{kSingleVertex, 0}, {kBrush, 1}, {kVertexLoop, 4}, {kComponent, 3}, {kLasso, 2}}};
constexpr std::array<SelectionModeOption, 6> kEdgeModes = {
    {{kSingleEdge, 0}, {kBrush, 1}, {kEdgeLoop, 4}, {kComponent, 3}, {kLasso, 2}, {kEdgeRing, 5}}};
constexpr std::array<SelectionModeOption, 5> kFaceModes = {
    {{kSingleFace, 0}, {kBrush, 1}, {kFaceLoop, 4}, {kComponent, 3}, {kLasso, 2}}};
constexpr std::array<SelectionModeOption, 3> kIslandModes = {{{kSingleIsland, 0}, {kBrush, 1}, {kLasso, 2}}};
constexpr std::array<SelectionModeOption, 2> kUvVertexModes = {{{kSingleUvVertex, 0}, {kLasso, 2}}};

// A setting's key together with a reference to its cell. The reference points into the
// ToolSettings passed to mode_setting, so this must not outlive them.
struct ModeSetting {
    std::string_view key;
    const base::PropertyCell<std::uint8_t>& cell;
};

// UvVertices leaves the switch by break and is served by the final return, which also gives the
// function a result for a value outside the enumeration. selection_modes has the same shape, and a
// new kind needs a case in both.
ModeSetting mode_setting(const appstate::ToolSettings& s, ElementKind kind) {
    switch (kind) {
        case ElementKind::Vertices: return {"tool_settings.vertex_selection_mode", s.vertex_selection_mode};
        case ElementKind::Edges: return {"tool_settings.edge_selection_mode", s.edge_selection_mode};
        case ElementKind::Faces: return {"tool_settings.face_selection_mode", s.face_selection_mode};
        case ElementKind::Islands: return {"tool_settings.island_selection_mode", s.island_selection_mode};
        case ElementKind::UvVertices: break;
    }
    return {"tool_settings.uv_vertex_selection_mode", s.uv_vertex_selection_mode};
}

// Wraps a fixed value in the shared function form that the property descriptor takes for its
// default. The value is captured by copy, so it does not depend on the caller's variable.
template <class T>
std::shared_ptr<const std::function<T()>> constant(T value) {
    return std::make_shared<const std::function<T()>>([value] { return value; });
}

Element mode_selector(const appstate::AppState& app, ElementKind kind) {
    const ModeSetting setting = mode_setting(app.tool_settings, kind);
    using Option = OptionItem<std::uint8_t>;
    const std::span<const SelectionModeOption> modes = selection_modes(kind);
    std::vector<Option> options;
    // Built in place: g++ 12 sees a false maybe-uninitialized use when it
    // moves a finished item into the vector.
    options.reserve(modes.size());
    for (const SelectionModeOption& mode : modes) options.emplace_back(translated(app, mode.label), mode.value);
    // The default 0 is the single-element mode in each of the mode tables, so it is a valid choice
    // for every kind.
    PropertyDescriptor<std::uint8_t> descriptor{.default_value = constant<std::uint8_t>(0),
                                                .key = setting.key,
                                                .cell = setting.cell};
    return Element(
        std::make_unique<EnumSelector<std::uint8_t>>(std::move(options), AppBinding<std::uint8_t>{descriptor}));
}

// The selection buttons carry the kind of this panel, fixed when it was
// built, so a click acts on what the panel showed.
template <class Message>
Element selection_button(const appstate::AppState& app, PanelText label, std::uint64_t object, ElementKind kind) {
    // Message can be any document action with the fields object and element_kind. The English
    // label becomes the id, so the id does not change with the language.
    Message message;
    message.object = object;
    message.element_kind = static_cast<std::uint8_t>(kind);
    return Button::make(translated(app, label), toolkit::Effects::message(chrome::document_message(std::move(message))))
        .with_id(label.english);
}

Element selection_buttons(const appstate::AppState& app, std::uint64_t object, ElementKind kind) {
    Element column = unit_column();
    // The column takes the full height so that the equal spacers at its top and bottom can centre
    // the three buttons.
    column.expand[1] = true;
    column.children.push_back(spacer(true, true));
    column.children.push_back(selection_button<actions::ClearSelection>(app, kClearSelection, object, kind));
    column.children.push_back(selection_button<actions::SelectAll>(app, kSelectAll, object, kind));
    column.children.push_back(selection_button<actions::InvertSelection>(app, kInvertSelection, object, kind));
    column.children.push_back(spacer(true, true));
    return column;
}

}  // namespace

// The returned spans point at constant tables that live as long as the program, so callers may
// keep them.
std::span<const SelectionModeOption> selection_modes(ElementKind kind) {
    switch (kind) {
        case ElementKind::Vertices: return kVertexModes;
        case ElementKind::Edges: return kEdgeModes;
        case ElementKind::Faces: return kFaceModes;
        case ElementKind::Islands: return kIslandModes;
        case ElementKind::UvVertices: break;
    }
    return kUvVertexModes;
}

// Missing effects mean a disabled button: it keeps its place and size but has no click and a
// different surface. The id names the icon as well as the element.
Element action_button(std::string_view label, std::string_view id, std::optional<toolkit::Effects> effects) {
    const bool enabled = effects.has_value();
    Element button = Button::with_icon(label, id, enabled ? std::move(*effects) : toolkit::Effects{});
    if (!enabled) {
        // The cast is unchecked and relies on Button::with_icon making a ButtonBehavior as its
        // widget.
        auto& behaviour = static_cast<toolkit::widgets::ButtonBehavior&>(*button.widget);
        // Clearing on_click removes the click altogether, whereas an empty Effects left in it
        // would still count as one being set.
        behaviour.on_click.reset();
        behaviour.surface = {4, 3, {}};
    }
    button.expand[0] = false;
    at_least(button, 80, 60);
    return std::move(button).with_id(id);
}

std::optional<Element> actions_bar(std::vector<Element> buttons) {
    // An empty list gives no bar at all, so no empty frame is drawn.
    if (buttons.empty()) return std::nullopt;
    Element row = unit_row();
    for (Element& button : buttons) row.children.push_back(std::move(button));
    Element frame(std::make_unique<toolkit::widgets::Frame>(toolkit::SurfaceRole{1, 2, {}}, kOneUnit));
    frame.with_id("actions");
    frame.children.push_back(std::move(row));
    return centred_row(std::move(frame));
}

Element selection_panel(const appstate::AppState& app, ElementKind kind) {
    Element settings_column = unit_column();
    const appstate::Translate& translate = app.controller.translate;
    settings_column.children.push_back(tool_option_row(translate, kSelectionMode, mode_selector(app, kind)));
    settings_column.children.push_back(
        tool_option_row(translate, kAccumulate, setting_switch(app.tool_settings.selection_accumulate)));

    Element row = unit_row();
    row.children.push_back(std::move(settings_column));
    // The test looks at the mode of this kind alone. With vertices set to brush and edges to
    // single, the radius appears in the vertex panel and not in the edge panel.
    if (mode_setting(app.tool_settings, kind).cell.value == kBrushSelection) {
        row.children.push_back(tool_option_column(tool_option_row(translate, kRadius, brush_radius_slider(app))));
    }
    row.children.push_back(vertical_divider());
    // The selection buttons need an object id for their messages, so they are left out while no
    // object is active.
    if (app.model.active_object) row.children.push_back(selection_buttons(app, *app.model.active_object, kind));
    return centred_row(main_control_panel_frame(std::move(row)));
}

}  // namespace tv::panels::control
