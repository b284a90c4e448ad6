/*
 * Builds a slider for a described property: property_value_settings supplies value, limits and the
 * requested callbacks, and the look and keypad options are set on the finished widget.
 */
#include "panels/editors/internal/property_slider.h"

namespace tv::panels {

std::unique_ptr<toolkit::widgets::NumericSlider> property_slider(const PropertySliderSettings& settings) {
    auto slider = std::make_unique<toolkit::widgets::NumericSlider>(
        property_value_settings(settings.descriptor, settings.target, settings.reports));
    slider->vertical = settings.vertical;
    slider->opens_keypad = settings.opens_keypad;
    slider->style = settings.text_style;
    return slider;
}

}  // namespace tv::panels
