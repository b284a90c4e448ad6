#pragma once

// The relative float slider of the settings pages and inspectors: a drag
// along its axis moves the value by 0.01 a pixel from where it was when the
// drag began (a vertical slider rises as the pointer moves up), clamped to
// the property's limits; a tap can open the numeric keypad instead. It is
// the toolkit's numeric slider with its reports turned into property
// changes; its drag survives a rebuild of the layer.

#include <cstdint>
#include <memory>
#include <optional>

#include "panels/blocks/internal/property_binding.h"
#include "panels/editors/internal/value_slots.h"
#include "toolkit/path.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels {

struct PropertySliderSettings {
    PropertyDescriptor<float> descriptor;
    // The element whose layer takes the changes; none: the application.
    std::optional<toolkit::ElementAddress> target;
    // The settings pages send only the end of a drag.
    ValueReports reports;
    bool vertical = false;
    bool opens_keypad = true;
    std::uint8_t text_style = 0;
};

std::unique_ptr<toolkit::widgets::NumericSlider> property_slider(const PropertySliderSettings& settings);

}  // namespace tv::panels
