/*
 * Builds the option panels for the brush tools out of sliders and a switch bound to tool settings.
 * Both panels begin with the shared radius and strength column; the general one adds a second
 * column with the selection switch. Each gathers its columns in a vector and passes it to
 * brush_frame, which owns the layout. The radius slider is also exported, so another panel can
 * edit the same setting with the same range and default.
 */
#include "panels/control/internal/brush_blocks.h"

#include <functional>
#include <memory>

#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/editors/internal/value_slider.h"

namespace tv::panels::control {
namespace {

using toolkit::Element;
using namespace texts;

// A slider over 0 to 1 for a float setting of the application state.
Element unit_slider(const base::PropertyCell<float>& cell, std::string_view key, float default_value,
                    std::string_view id) {
    // The descriptor takes its default as a shared function, so the fixed number is wrapped in
    // one. The lambda must capture default_value by value, because it outlives this call and a
    // reference to the parameter would dangle.
    PropertyDescriptor<float> descriptor{.default_value = std::make_shared<const std::function<float()>>(
                                             [default_value] { return default_value; }),
                                         .minimum = 0.0f,
                                         .maximum = 1.0f,
                                         .key = key,
                                         .cell = cell};
    Element slider(std::make_unique<ValueSlider>(AppBinding<float>{descriptor}));
    slider.with_id(id);
    return slider;
}

// The radius and strength rows, a column.
Element radius_and_strength(const appstate::AppState& app) {
    const appstate::Translate& translate = app.controller.translate;
    Element column = unit_column();
    column.children.push_back(tool_option_row(translate, kRadius, brush_radius_slider(app)));
    column.children.push_back(tool_option_row(translate, kStrength,
                                              unit_slider(app.tool_settings.brush_strength,
                                                          "tool_settings.brush_strength", 0.5f, "brush_strength")));
    return column;
}

Element brush_frame(std::vector<Element> columns) {
    Element row = option_groups();
    row.expand[0] = row.expand[1] = true;
    row.children = std::move(columns);
    return main_control_panel_frame(std::move(row));
}

}  // namespace

Element brush_radius_slider(const appstate::AppState& app) {
    return unit_slider(app.tool_settings.brush_radius, "tool_settings.brush_radius", 0.2f, "brush_radius");
}

Element brush_options_block(const appstate::AppState& app) {
    Element selected_only = unit_column();
    selected_only.children.push_back(
        tool_option_row(app.controller.translate, kAffectSelectedOnly,
                        setting_switch(app.tool_settings.brush_use_selection, "brush_use_selection")));
    // The columns are pushed one by one since a braced list could only copy the Elements, not move
    // them.
    std::vector<Element> columns;
    columns.push_back(radius_and_strength(app));
    columns.push_back(std::move(selected_only));
    return brush_frame(std::move(columns));
}

Element cage_relax_brush_block(const appstate::AppState& app) {
    std::vector<Element> columns;
    columns.push_back(radius_and_strength(app));
    return brush_frame(std::move(columns));
}

}  // namespace tv::panels::control
