#pragma once

// The absolute float slider: a bar filled in proportion to where the value
// lies between its limits, the value printed in its middle with two
// decimals. A tap jumps to the tapped position; a drag follows the pointer.
// A drag reports begin, updates and end through the binding; a tap reports
// begin then end. The slider keeps the value it computed itself until the
// next rebuild hands it the stored one.

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "panels/blocks/internal/property_binding.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels {

// Where `x` (horizontal) or `y` (vertical) puts the value on a bar of
// `width` x `height` px: the fraction along the bar, clamped to 0..1,
// between the limits. Without both limits the value stays `current`.
float slider_value_at(float x, float y, float width, float height, bool vertical, float current,
                      std::optional<float> minimum, std::optional<float> maximum);

// The filled part of a bar `extent` long (1/256 px) for `value`: empty
// without both limits or when they (nearly) coincide, never past the bar.
toolkit::Length slider_fill_length(toolkit::Length extent, float value, std::optional<float> minimum,
                                   std::optional<float> maximum);

// The value as the slider prints it: two digits after the point.
std::string slider_value_text(float value);

// Whether the pointer pressed last has dragged the slider; kept across a
// rebuild of the layer.
struct ValueSliderDrag {
    bool dragged = false;
};

class ValueSlider final : public toolkit::Widget {
public:
    explicit ValueSlider(PropertyBinding<float> binding);

    toolkit::SurfaceRole track{3, 0, {}};
    toolkit::SurfaceRole fill{3, 2, {}};
    toolkit::widgets::LengthPair padding{0, 256};
    toolkit::ContentRole text{2, 0, 0};
    std::uint8_t text_style = 0;
    bool vertical = false;

    float value() const { return value_; }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<ValueSlider>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    std::any retained_state() const override { return drag_; }
    void restore_state(std::any state) override;
    toolkit::Length min_extent(const toolkit::LayoutContext& ctx, int axis) const override;
    toolkit::Length preferred_extent(const toolkit::LayoutContext& ctx, int axis) const override {
        return min_extent(ctx, axis);
    }
    void place_children(const toolkit::LayoutContext& ctx, toolkit::Element& self) override;
    toolkit::PointerResponse pointer(toolkit::EventContext& ctx, const toolkit::PointerEvent& e) override;
    bool tap(toolkit::EventContext& ctx, const toolkit::GestureEvent& g) override;
    std::uint8_t cursor() const override { return vertical ? 5 : 4; }
    void draw(toolkit::Painter& p, toolkit::DrawState state) override;

private:
    // Moves the value to the pointer at (x, y), relative to the bar.
    void follow(float x, float y);
    void report(toolkit::EventContext& ctx, ChangePhase phase) const;
    std::optional<float> minimum() const;
    std::optional<float> maximum() const;

    PropertyBinding<float> binding_;
    float value_ = 0;
    ValueSliderDrag drag_;
    toolkit::Size size_;
};

}  // namespace tv::panels
