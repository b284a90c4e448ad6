#pragma once

// The rows the settings pages are made of. Every editing row is bound to
// one settings cell through a descriptor holding a copy of the cell taken
// when the page is built; using the row posts one PropertyChange (phase
// end) with the cell's id, which the application state stores and writes
// to settings.toml. No row writes a setting itself.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/property_cell.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/property_binding.h"
#include "panels/blocks/internal/rows.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"

namespace tv::panels {

// A descriptor of `cell` for a page row: kind 0, no limits.
template <class T>
PropertyDescriptor<T> settings_descriptor(const base::PropertyCell<T>& cell, std::string_view key, T default_value) {
    PropertyDescriptor<T> d;
    d.default_value = std::make_shared<const std::function<T()>>([default_value] { return default_value; });
    d.key = key;
    d.cell = cell;
    return d;
}

// The option selector every settings page uses: options laid out by
// `layout`, the current one marked, a choice posted for the cell (also when
// it is the current one), the options on the selector's framed background.
template <class T>
toolkit::Element settings_option_selector(toolkit::ContainerKind layout, std::vector<OptionItem<T>> items,
                                          PropertyDescriptor<T> descriptor) {
    auto selector = std::make_unique<OptionSelector<T>>(layout, std::move(items),
                                                        PropertyBinding<T>{AppBinding<T>{std::move(descriptor)}});
    selector->marker_role = {3, 2, {}};
    selector->frame_role = toolkit::SurfaceRole{3, 0, {}};
    selector->close_after_choice = false;
    selector->label_style = 1;
    return toolkit::Element(std::move(selector));
}

// The change callback of a settings toggle: the descriptor's value (the
// toggle's new state) as a PropertyChange of the cell.
toolkit::MessagePtr make_set_property_message(const PropertyDescriptor<bool>& descriptor);
// The change callback of the rotation speed slider.
toolkit::MessagePtr make_set_f32_property_message(const PropertyDescriptor<float>& descriptor);

// A labelled row holding an on/off switch for the descriptor's cell.
toolkit::Element settings_toggle_row(std::string_view label, const PropertyDescriptor<bool>& descriptor);

// A spacer: one more gap of the page's column.
toolkit::Element settings_spacer();
// The column of a page's rows: a gap of two theme gaps, filling the width.
toolkit::Element settings_column(std::vector<toolkit::Element> rows);
// `content` in a scroll view that scrolls vertically only.
toolkit::Element vertical_scroll(toolkit::Element content);

}  // namespace tv::panels
