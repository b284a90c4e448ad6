#pragma once

// The pieces the EditMesh inspector's sections are made of: switches, option
// lists and whole-number fields bound to a document settings cell (a change
// posts a PropertyChange of the end phase for the cell), document-message
// buttons, titled sections, labelled rows, the symmetry axes' colours, and
// the active object and texture set the sections read.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "document/property.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/property_binding.h"
#include "panels/inspectors/edit_mesh/internal/inspector_texts.h"
#include "panels/inspectors/viewport/internal/bound_controls.h"
#include "toolkit/element.h"
#include "toolkit/theme.h"

namespace tv::panels::edit_mesh {

using toolkit::Element;
using Section = std::optional<Element>;

// The active object and its index; none without one or past the end.
struct ActiveObject {
    std::uint64_t index = 0;
    const document::Object* object = nullptr;
};
std::optional<ActiveObject> active_object(const appstate::AppState& app);

// The active object's texture set and its index; none when the object has
// none or its index is past the end of the list.
struct ActiveTextureSet {
    std::uint64_t index = 0;
    const document::TextureSet* set = nullptr;
};
std::optional<ActiveTextureSet> active_texture_set(const appstate::AppState& app);

// Click Effects that post one document message.
template <class Alternative>
toolkit::Effects post(Alternative alternative) {
    return toolkit::Effects::message(std::make_unique<actions::DocumentMessage>(std::move(alternative)));
}

// An on/off switch for `cell`, named by `key`; a flip posts the new value.
Element property_switch(const document::Property<bool>& cell, std::string_view key);

// The option list of an enumerated cell, named by `key`: the translated
// options side by side in a row, the stored one marked.
template <class T>
Element property_options(const appstate::AppState& app, const document::Property<T>& cell, std::string_view key,
                         std::initializer_list<bound::TextOption<T>> choices) {
    PropertyDescriptor<T> descriptor;
    descriptor.key = key;
    descriptor.cell = {cell.id(), cell.value};
    Element e = bound::option_list<T>(app.controller.translate, std::span(choices.begin(), choices.size()),
                                      AppBinding<T>{std::move(descriptor)}, {.layout = toolkit::ContainerKind::Row});
    e.with_id(key);
    return e;
}

// A list of the translated options whose pick posts the document message
// `make(value)` returns; `current` is marked.
template <class T, class Make>
Element message_options(const appstate::AppState& app, std::initializer_list<bound::TextOption<T>> choices, T current,
                        Make make, bound::ListLook look) {
    return bound::option_list<T>(app.controller.translate, std::span(choices.begin(), choices.size()),
                                 bound::message_binding<T>(current,
                                                           [make](T value) -> toolkit::MessagePtr {
                                                               return std::make_unique<actions::DocumentMessage>(
                                                                   make(value));
                                                           }),
                                 look);
}

// A whole-number field for `cell`, between `minimum` and `maximum`.
Element count_field(const document::Property<std::uint32_t>& cell, std::string_view key, std::uint32_t minimum,
                    std::uint32_t maximum);

// `label` beside `value`, named by the label's English text.
Element labelled(const appstate::AppState& app, PanelText label, Element value);
// A column of rows with a gap of one unit, named `id` when given.
Element rows_column(std::vector<Element> rows, std::string_view id = {});
// A row of buttons sharing the width.
Element button_row(std::vector<Element> buttons, std::string_view id = {});
// A button with `icon` over `label`, named by the label's English text.
Element icon_button(const appstate::AppState& app, PanelText label, std::string_view icon, toolkit::Effects click);
// A plain text button, named by the label's English text.
Element text_button(const appstate::AppState& app, PanelText label, toolkit::Effects click);

// A section: the title with `control` beside it (none: nothing), and
// `content` below. Named by `id`, or by the title's English text.
Element section(const appstate::AppState& app, PanelText title, std::optional<Element> control,
                std::optional<Element> content, std::string_view id = {});

// The symmetry axes: names "X", "Y", "Z" and their opaque colours.
inline constexpr std::array<std::string_view, 3> kAxisNames = {"X", "Y", "Z"};
toolkit::Color axis_color(std::uint8_t axis);
// A small square in the axis's colour.
Element axis_chip(std::uint8_t axis);

}  // namespace tv::panels::edit_mesh
