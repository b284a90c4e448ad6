#pragma once

// Value widgets that are dragged: the integer number field (drag right to
// raise, double tap to type on the keypad) and the numeric slider, a ruler
// that scrolls with its float value. Both report a drag through the begin,
// change and end callbacks of their value settings.

#include <memory>

#include "toolkit/element.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

// A drag in progress: `blocked` stops value updates; the value at the
// drag's start; whether the pointer pressed last has dragged (its release
// may still end in a tap, which the drag has made moot).
struct DragState {
    bool blocked = false;
    double start = 0;
    bool dragged = false;
};

class NumberField final : public Widget {
public:
    // A value that is not a finite 32-bit integer is made one (NaN gives 0,
    // infinities the type's ends), so drawing and dragging see a number.
    explicit NumberField(ValueSettings settings);

    SurfaceRole surface{3, 0, {}};
    LengthPair padding{0, 256};
    std::uint8_t style = 0;
    std::uint8_t axis = 0;
    bool exponential = false;
    ContentRole text{2, 0, 0};

    std::int32_t value() const { return static_cast<std::int32_t>(settings_.record.value); }
    const DragState& drag() const { return drag_; }

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<NumberField>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return interactive_settings();
    }
    std::any retained_state() const override { return drag_; }
    void restore_state(std::any state) override;
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    void place_children(const LayoutContext& ctx, Element& self) override;
    PointerResponse pointer(EventContext& ctx, const PointerEvent& e) override;
    bool tap(EventContext& ctx, const GestureEvent& g) override;
    std::uint8_t cursor() const override { return 4; }
    void draw(Painter& p, DrawState state) override;

private:
    ValueSettings settings_;
    DragState drag_;
    Size size_;
};

class NumericSlider final : public Widget {
public:
    explicit NumericSlider(ValueSettings settings);

    SurfaceRole background{3, 0, {}};
    ContentRole ticks{0, 0, 0};
    ContentRole text{2, 0, 0};
    std::uint8_t style = 0;
    LengthPair inset{0, 256};
    bool vertical = false;
    bool opens_keypad = true;

    float value() const { return static_cast<float>(settings_.record.value); }
    const DragState& drag() const { return drag_; }

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<NumericSlider>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return interactive_settings();
    }
    std::any retained_state() const override { return drag_; }
    void restore_state(std::any state) override;
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    PointerResponse pointer(EventContext& ctx, const PointerEvent& e) override;
    bool tap(EventContext& ctx, const GestureEvent& g) override;
    std::uint8_t cursor() const override { return vertical ? 5 : 4; }
    void draw(Painter& p, DrawState state) override;

private:
    ValueSettings settings_;
    DragState drag_;
};

// The pointer slop before a drag starts: 3 px for a mouse, 6 for touch, 10
// for a pen.
float drag_slop(PointerDevice device);
// Whether the element handling `ctx` holds the capture of the event's
// pointer.
bool holds_capture(EventContext& ctx, const PointerEvent& e);

}  // namespace tv::toolkit::widgets
