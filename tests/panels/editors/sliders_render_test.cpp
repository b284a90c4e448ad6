// The value editors in a panel, laid out by the App with the real text
// styles and drawn by the toolkit renderer through the program's own text
// drawer, in the dark and the light theme: value sliders partly filled,
// empty (equal limits) and full (a stored value past the maximum), a
// vertical one, the relative property slider and a row of number fields.

#include <gtest/gtest.h>

#include "../blocks/render_scene.h"
#include "panels/blocks/internal/rows.h"
#include "panels/editors/internal/property_slider.h"
#include "panels/editors/internal/value_slider.h"
#include "panels/editors/internal/value_slots.h"

namespace tv::panels::sliders_render_test {
namespace {

using toolkit::ContainerKind;
using toolkit::Element;

constexpr std::uint32_t kWidth = 360;
constexpr std::uint32_t kHeight = 380;

using toolkit::testing::px;

Element value_slider(float value, float lo, float hi, bool vertical = false) {
    PropertyDescriptor<float> d;
    d.minimum = lo;
    d.maximum = hi;
    d.cell = base::PropertyCell<float>::fresh(value);
    auto slider = std::make_unique<ValueSlider>(AppBinding<float>{d});
    slider->vertical = vertical;
    Element e(std::move(slider));
    e.expand[0] = true;
    return e;
}

Element rotation_speed() {
    PropertySliderSettings s;
    s.descriptor.minimum = 0.01f;
    s.descriptor.maximum = 1.0f;
    s.descriptor.cell = base::PropertyCell<float>::fresh(0.5f);
    Element e(property_slider(s));
    e.expand[0] = true;
    return e;
}

Element number_field(std::uint32_t value, bool exponential) {
    PropertyDescriptor<std::uint32_t> d;
    d.cell = base::PropertyCell<std::uint32_t>::fresh(value);
    Element e(property_number_field(d, std::nullopt, exponential));
    e.expand[0] = true;
    return e;
}

Element filling(Element e) {
    e.expand[0] = true;
    return e;
}

std::vector<Element> sliders_panel() {
    Element column = spaced_column();
    column.children.push_back(filling(labeled_value_row("Threshold", value_slider(0.25f, 0.0f, 1.0f))));
    column.children.push_back(filling(labeled_value_row("Opacity", value_slider(5.5f, 1.0f, 10.0f))));
    column.children.push_back(filling(labeled_value_row("Fixed", value_slider(2.0f, 2.0f, 2.0f))));
    column.children.push_back(filling(labeled_value_row("Old value", value_slider(40.0f, 1.0f, 10.0f))));
    column.children.push_back(filling(labeled_value_row("Rotation Speed", rotation_speed())));
    Element slots = stack_of(ContainerKind::Row, {0, 256});
    slots.expand[0] = true;
    slots.children.push_back(number_field(16, false));
    slots.children.push_back(number_field(2048, true));
    column.children.push_back(filling(labeled_value_row("Padding", std::move(slots))));
    Element tall = value_slider(0.75f, 0.0f, 1.0f, true);
    tall.expand[0] = false;
    tall.preferred_size = toolkit::Size{px(60), px(80)};
    column.children.push_back(filling(labeled_value_row("Vertical", std::move(tall))));
    Element frame = panel();
    frame.expand[1] = true;
    frame.children.push_back(std::move(column));
    std::vector<Element> out;
    out.push_back(std::move(frame));
    return out;
}

test_support::Image render_sliders(bool dark) {
    return render_testing::render_panel(sliders_panel, kWidth, kHeight, dark);
}

TEST(SlidersRender, TheValueEditorsInTheDarkThemeLookLikeTheReference) {
    test_support::expect_matches_reference(render_sliders(true), TV_SLIDERS_REFERENCES "/sliders_dark.png");
}

TEST(SlidersRender, TheValueEditorsInTheLightThemeLookLikeTheReference) {
    test_support::expect_matches_reference(render_sliders(false), TV_SLIDERS_REFERENCES "/sliders_light.png");
}

}  // namespace
}  // namespace tv::panels::sliders_render_test
