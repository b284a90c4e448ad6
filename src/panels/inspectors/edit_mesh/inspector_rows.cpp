/*
 * Resolves which object and texture set the inspector describes, and builds the small elements its
 * sections are made of. Section builders look up the active object first and reach the texture set
 * through it; either lookup gives nothing when the index does not resolve. The pointers handed
 * back lead into the lists held by `app`, so they must not be kept across a change to those lists.
 * Settings controls pair a cell's id with its value at build time, and columns and button rows
 * share one helper that fills a container.
 */
#include "panels/inspectors/edit_mesh/internal/inspector_rows.h"

#include "appstate/messages.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/editors/internal/value_slots.h"
#include "panels/element_presets.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

namespace tv::panels::edit_mesh {

namespace w = toolkit::widgets;

namespace {

// X red, Y green, Z blue, like the symmetry planes the viewport draws.
constexpr std::array<toolkit::Color, 3> kAxisColors = {
    toolkit::opaque_rgb(224, 72, 72),
    toolkit::opaque_rgb(112, 192, 72),
    toolkit::opaque_rgb(72, 128, 232),
};

constexpr int kAxisChipPixels = 8;

}  // namespace

std::optional<ActiveObject> active_object(const appstate::AppState& app) {
    const auto index = document::valid_active_object(app.model);
    if (!index) return std::nullopt;
    return ActiveObject{*index, &app.model.objects[*index]};
}

std::optional<ActiveTextureSet> active_texture_set(const appstate::AppState& app) {
    const std::optional<ActiveObject> active = active_object(app);
    if (!active || !active->object->texture_set_index) return std::nullopt;
    const std::uint64_t index = *active->object->texture_set_index;
    // The stored index can be past the end, so it is checked before the address is taken: with two
    // sets, index 2 gives none.
    if (index >= app.model.texture_sets.size()) return std::nullopt;
    return ActiveTextureSet{index, &app.model.texture_sets[index]};
}

Element property_switch(const document::Property<bool>& cell, std::string_view key) {
    Element holder = bound::toggle(cell);
    // The key goes on the first child of the holder, not on the holder itself; a holder without
    // children is returned unnamed.
    if (!holder.children.empty()) holder.children.front().with_id(key);
    return holder;
}

Element count_field(const document::Property<std::uint32_t>& cell, std::string_view key, std::uint32_t minimum,
                    std::uint32_t maximum) {
    PropertyDescriptor<std::uint32_t> descriptor;
    descriptor.key = key;
    descriptor.minimum = minimum;
    descriptor.maximum = maximum;
    // Holds the id and the value as read now, so the field shows a later change after the next
    // rebuild.
    descriptor.cell = {cell.id(), cell.value};
    Element field(property_number_field(descriptor, std::nullopt, false));
    field.with_id(key);
    return field;
}

Element labelled(const appstate::AppState& app, PanelText label, Element value) {
    return bound::setting_row(app.controller.translate, label, std::move(value));
}

namespace {

// Replaces whatever children the container had. An empty id leaves the container's identity
// untouched, which is what the default argument of the callers relies on.
Element filled(Element container, std::vector<Element> children, std::string_view id) {
    container.expand[0] = true;
    container.children = std::move(children);
    if (!id.empty()) container.with_id(id);
    return container;
}

}  // namespace

Element rows_column(std::vector<Element> rows, std::string_view id) {
    return filled(chrome::column(), std::move(rows), id);
}

Element button_row(std::vector<Element> buttons, std::string_view id) {
    return filled(chrome::row(), std::move(buttons), id);
}

// The shown text is translated but the id is the English one, so switching the language does not
// rename the button.
Element icon_button(const appstate::AppState& app, PanelText label, std::string_view icon, toolkit::Effects click) {
    return Button::with_icon(translated(app, label), icon, std::move(click)).with_id(label.english);
}

Element text_button(const appstate::AppState& app, PanelText label, toolkit::Effects click) {
    return Button::make_alt(translated(app, label), std::move(click)).with_id(label.english);
}

Element section(const appstate::AppState& app, PanelText title, std::optional<Element> control,
                std::optional<Element> content, std::string_view id) {
    // A missing control is replaced by a spacer, because the row takes an element in that place.
    // `content` may stay empty, as it does for a switched-off section.
    Element e =
        property_row(translated(app, title), control ? std::move(*control) : spacer(false, false), std::move(content));
    e.with_id(id.empty() ? title.english : id);
    return e;
}

// Axes 0 to 2 have a colour; a larger number gives 0 instead of reading past the array.
toolkit::Color axis_color(std::uint8_t axis) { return axis < kAxisColors.size() ? kAxisColors[axis] : 0; }

Element axis_chip(std::uint8_t axis) {
    const toolkit::SurfaceRole role{5, 0, {.fill = axis_color(axis), .corner_radius = 2 * toolkit::kPixel}};
    Element chip = chrome::sized(w::frame(role, {0, 0}, {}), kAxisChipPixels, kAxisChipPixels);
    return chrome::aligned(std::move(chip), 1, 1);
}

}  // namespace tv::panels::edit_mesh
