/*
 * Builds the layout pieces and setting controls that the control panel's blocks are assembled
 * from. Blocks pass finished elements in by value; the helpers move them into rows, columns and
 * frames and return the new parent. Captions are translated on the way in, while ids come from
 * English text or setting keys and so do not vary with the language. Controls take their value
 * from a property cell, and edits leave as messages or through a property binding, so no helper
 * here writes to a cell directly.
 */
#include "panels/control/internal/option_layout.h"

#include <memory>

#include "actions/document_message.h"
#include "appstate/messages.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/panel_outline.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/internal/value_slots.h"
#include "panels/element_presets.h"
#include "panels/main_window/chrome.h"
#include "toolkit/layout.h"
#include "toolkit/widgets/button.h"

namespace tv::panels::control {
namespace {

using toolkit::ContainerKind;
using toolkit::Element;

// Both public frames go through this one, so they share the same id, surface and padding. The id
// belongs to the frame itself, not to the content put inside.
Element panel_frame() {
    return Element(std::make_unique<toolkit::widgets::Frame>(toolkit::SurfaceRole{1, 0, {}}, kOneUnit))
        .with_id(kPanelId);
}

}  // namespace

Element& at_least(Element& e, int width, int height) {
    e.min_size = {width * toolkit::kPixel, height * toolkit::kPixel};
    // Overwrites any earlier preferred size too, so the element starts out at its minimum. For an
    // option row this gives 160 pixels of width and a height of 0, which leaves the height to the
    // content.
    e.preferred_size = e.min_size;
    return e;
}

Element& preferably_wide(Element& e, int width) {
    e.preferred_size = toolkit::Size{width * toolkit::kPixel, 0};
    // Drops the whole minimum, height included, so that the width can shrink. A later at_least on
    // the same element would set both sizes again and undo this.
    e.min_size.reset();
    return e;
}

Element tool_option_row(const appstate::Translate& translate, PanelText caption, Element control) {
    Element row = captioned_control(translated(translate, caption), std::move(control));
    row.with_id(caption.english);
    at_least(row, kOptionRowWidth, 0);
    return row;
}

Element tool_option_room() {
    // The spacer expands in neither direction, so only the minimum width set next makes it take up
    // room.
    Element room = spacer(false, false);
    at_least(room, kOptionRowWidth, 0);
    return room;
}

Element tool_option_column(Element content) {
    Element column = stack_of(ContainerKind::Column, {0, 0});
    at_least(column, kOptionRowWidth, 0);
    column.expand[0] = false;
    column.expand[1] = true;
    // The two fillers expand equally and split the spare height, which centres the content. With
    // 100 pixels to spare, 50 go above and 50 below; dropping one filler would push the content to
    // an edge.
    column.children.push_back(spacer(true, true));
    column.children.push_back(std::move(content));
    column.children.push_back(spacer(true, true));
    return column;
}

Element main_control_panel_frame(Element content) {
    Element frame = panel_frame();
    frame.children.push_back(std::move(content));
    return frame;
}

Element tool_panel_frame(const appstate::AppState& app, PanelText title, Element content) {
    Element title_row = unit_row();
    title_row.expand[0] = true;
    Element label = text_label(translated(app, title));
    // The label takes the spare width of the row, which pushes the close button to the far end.
    // This works only because the row itself expands as well.
    label.expand[0] = true;
    title_row.children.push_back(std::move(label));
    title_row.children.push_back(
        Button::close(toolkit::Effects::message(chrome::document_message(actions::EndToolOverride{})))
            .with_id("close"));
    Element column = unit_column();
    column.children.push_back(std::move(title_row));
    column.children.push_back(separator());
    column.children.push_back(std::move(content));
    Element frame = main_control_panel_frame(std::move(column));
    add_panel_outline(frame);
    return frame;
}

// Appends to the first hook list, so existing hooks stay. Calling it twice on one frame adds two
// outlines.
void add_panel_outline(Element& frame) { frame.hooks[0].push_back(panel_outline()); }

Element unit_row() { return stack_of(ContainerKind::Row, kOneUnit); }
Element unit_column() { return stack_of(ContainerKind::Column, kOneUnit); }

Element option_groups() {
    auto flow = std::make_unique<toolkit::FlowContainer>();
    // The flow container takes the two halves of the length separately: a base of 0 plus 256/256
    // of the theme unit, the same gap as unit_row.
    flow->spacing_base = kOneUnit.first;
    flow->spacing_factor = kOneUnit.second;
    return Element(std::move(flow));
}

Element vertical_divider() {
    Element line(std::make_unique<toolkit::widgets::SeparatorLine>(kOneUnit,
                                                                   toolkit::widgets::LengthPair{toolkit::kPixel, 0},
                                                                   toolkit::ContentRole{0, 0, 0}, true, false));
    line.expand[1] = true;
    return line;
}

Element switch_element(bool on, std::function<toolkit::MessagePtr(bool)> message,
                       std::optional<toolkit::ElementAddress> target, std::string_view id) {
    toolkit::widgets::ValueSettings settings;
    settings.target = std::move(target);
    // The callback is stored and runs on later flips, so it owns the moved message function. That
    // function must not be empty, since calling an empty std::function throws, and it must not
    // capture references to the caller's locals.
    settings.callbacks[2] =
        std::make_shared<const std::function<toolkit::MessagePtr(const toolkit::widgets::ValueRecord&)>>(
            [message = std::move(message)](const toolkit::widgets::ValueRecord& record) {
                return message(record.value != 0.0);
            });
    Element toggle(std::make_unique<toolkit::widgets::Switch>(std::move(settings), on));
    // The id goes on the switch, not on the row that is returned, so a caller that sets an id on
    // the result names the holder instead.
    if (!id.empty()) toggle.with_id(id);
    // The row keeps the switch at its own width.
    Element holder = stack_of(ContainerKind::Row, {0, 0});
    holder.children.push_back(std::move(toggle));
    return holder;
}

Element setting_switch(const base::PropertyCell<bool>& cell, std::string_view id) {
    // Only the id is copied into the callback, because the callback outlives this call and a
    // reference to the cell might not stay valid.
    const std::uint64_t property = cell.id;
    return switch_element(
        cell.value,
        [property](bool on) -> toolkit::MessagePtr {
            // The std::any holds a bool, matching the cell's type; std::any_cast needs exactly
            // that type to read it back.
            return std::make_unique<appstate::PropertyChange>(property, std::any(on), std::uint8_t{2});
        },
        std::nullopt, id);
}

Element setting_option_list(const appstate::AppState& app, const SettingChoice& setting,
                            std::span<const PanelText> labels) {
    std::vector<std::uint8_t> values(labels.size());
    // The position becomes the stored value: three labels give 0, 1 and 2 in three columns.
    // Reordering the labels therefore changes the meaning of values already stored.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i);
    return setting_option_list(app, setting, labels, values, labels.size());
}

Element setting_option_list(const appstate::AppState& app, const SettingChoice& setting,
                            std::span<const PanelText> labels, std::span<const std::uint8_t> values,
                            std::size_t columns) {
    using Option = OptionItem<std::uint8_t>;
    std::vector<Option> options;
    // Built in place: g++ 12 sees a false maybe-uninitialized use when it
    // moves a finished item into the vector.
    options.reserve(labels.size());
    // Stops at the shorter span, so four labels with three values give three options and no read
    // past the end.
    for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i) {
        options.emplace_back(translated(app, labels[i]), values[i]);
    }
    // Copied so that the stored default function keeps the number itself and not a reference to
    // the setting argument.
    const std::uint8_t fallback = setting.default_value;
    PropertyDescriptor<std::uint8_t> descriptor{.default_value = std::make_shared<const std::function<std::uint8_t()>>(
                                                    [fallback] { return fallback; }),
                                                .key = setting.key,
                                                .cell = setting.cell};
    auto list = std::make_unique<OptionList<std::uint8_t>>(toolkit::ContainerKind::GridColumns, std::move(options),
                                                           AppBinding<std::uint8_t>{descriptor});
    list->columns = columns;
    list->fewer_columns_when_narrow = true;
    return Element(std::move(list));
}

Element setting_count_field(const base::PropertyCell<std::uint32_t>& cell, std::string_view key,
                            std::uint32_t minimum, std::uint32_t maximum) {
    PropertyDescriptor<std::uint32_t> descriptor;
    descriptor.key = key;
    descriptor.minimum = minimum;
    descriptor.maximum = maximum;
    descriptor.cell = cell;
    // The value is stored once, when the edit ends.
    Element field(std::make_unique<toolkit::widgets::NumberField>(
        property_value_settings(descriptor, std::nullopt, {.begin = false, .updates = false, .end = true})));
    // The id is the setting's key, so it stays the same in every language, and two fields for one
    // setting would share it.
    field.with_id(key);
    return field;
}

}  // namespace tv::panels::control
