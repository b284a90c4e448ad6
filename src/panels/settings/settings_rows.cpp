#include "panels/settings/internal/settings_rows.h"

#include "appstate/messages.h"
#include "panels/element_presets.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/scroll_view.h"

namespace tv::panels {
namespace {

namespace w = toolkit::widgets;

constexpr toolkit::Length kSettingsScrollFade = 20 * toolkit::kPixel;

template <class T>
toolkit::MessagePtr property_end_message(const PropertyDescriptor<T>& descriptor) {
    return std::make_unique<appstate::PropertyChange>(descriptor.cell.id, std::any(descriptor.cell.value),
                                                      static_cast<std::uint8_t>(ChangePhase::End));
}

}  // namespace

toolkit::MessagePtr make_set_property_message(const PropertyDescriptor<bool>& descriptor) {
    return property_end_message(descriptor);
}

toolkit::MessagePtr make_set_f32_property_message(const PropertyDescriptor<float>& descriptor) {
    return property_end_message(descriptor);
}

toolkit::Element settings_toggle_row(std::string_view label, const PropertyDescriptor<bool>& descriptor) {
    w::ValueSettings settings;
    settings.record.id = descriptor.cell.id;
    settings.record.value = descriptor.cell.value ? 1.0 : 0.0;
    // The switch reports its flipped state; the descriptor carries it into
    // the message as the new value of the cell.
    settings.callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const w::ValueRecord&)>>(
        [descriptor](const w::ValueRecord& record) {
            PropertyDescriptor<bool> flipped = descriptor;
            flipped.cell.value = record.value != 0.0;
            return make_set_property_message(flipped);
        });
    toolkit::Element toggle(std::make_unique<w::Switch>(std::move(settings), descriptor.cell.value));
    toggle.with_id(descriptor.key);
    // The holder keeps the switch at its own width where the value column
    // is wider.
    toolkit::Element holder = toolkit::Element::container(toolkit::ContainerKind::Row);
    holder.children.push_back(std::move(toggle));
    return labeled_value_row(label, std::move(holder));
}

toolkit::Element settings_spacer() { return toolkit::Element(std::make_unique<EmptyWidget>()); }

toolkit::Element settings_column(std::vector<toolkit::Element> rows) {
    toolkit::Element column = stack_of(toolkit::ContainerKind::Column, {0, 512});
    column.expand[0] = true;
    // Each row spans the page, so a labelled row splits the whole width.
    for (toolkit::Element& row : rows) row.expand[0] = true;
    column.children = std::move(rows);
    return column;
}

toolkit::Element vertical_scroll(toolkit::Element content) {
    toolkit::Element scroll(std::make_unique<w::ScrollView>(true, kSettingsScrollFade));
    scroll.expand[0] = scroll.expand[1] = true;
    scroll.children.push_back(std::move(content));
    return scroll;
}

}  // namespace tv::panels
