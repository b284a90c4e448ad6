#pragma once

// A container of exactly one child that is larger than the view along one
// axis. It scrolls by dragging (past a slop that depends on the pointer
// kind), by the wheel (40 px per unit), coasts after a flick with constant
// deceleration, auto-scrolls while someone else's drag hovers near an edge,
// clips its child and fades the edges beyond which content lies. A reversed
// view is anchored at its end. Lengths are 1/256 px, velocities 1/256 px/s.

#include <cstdint>
#include <memory>

#include "toolkit/element.h"

namespace tv::toolkit::widgets {

// What survives a rebuild of the tree.
struct ScrollState {
    enum class Mode : std::uint32_t { Idle = 0, Dragging = 1, Coasting = 2, EdgeScroll = 3 };
    Mode mode = Mode::Idle;
    std::int32_t velocity = 0;         // coasting
    std::int32_t pointer[2] = {0, 0};  // edge scroll: pointer x, y inside the view
    std::int32_t offset[2] = {0, 0};   // x, y
    std::int32_t limit[2] = {0, 0};    // child size less view size, never negative
    std::uint8_t slot = 0;             // the pointer slot of the drag
};

class ScrollView final : public Widget {
public:
    ScrollView(bool vertical, Length fade_length, bool reversed = false)
        : fade_(fade_length), vertical_(vertical), reversed_(reversed) {}

    // While set (or while the shared flag holds true) the view only
    // auto-scrolls for drags that others own.
    std::uint64_t external_drag[2] = {0, 0};
    std::shared_ptr<bool> drag_elsewhere;
    Point margin;
    // Set: along the scroll axis the view asks for its content's length (its
    // minimum stays 0), so that it is as long as the content while there is
    // room and scrolls once its parent gives it less.
    bool fits_content = false;

    const ScrollState& state() const { return state_; }
    ScrollState& state() { return state_; }

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ScrollView>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override;
    std::any retained_state() const override { return state_; }
    void restore_state(std::any state) override;
    void layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) override;
    void place_children(const LayoutContext& ctx, Element& self) override;
    void tick(EventContext& ctx, double dt) override;
    PointerResponse pointer(EventContext& ctx, const PointerEvent& e) override;
    bool wheel(EventContext& ctx, const WheelEvent& e) override;
    std::optional<ClipRequest> clip_rect(const Painter& p) const override;

    // One frame of coasting or edge scrolling over `c` 1/256 s; true when
    // the offset moved.
    bool advance(std::int32_t c);

private:
    int axis() const { return vertical_ ? 1 : 0; }
    void clamp_offsets();
    bool can_move(std::int64_t speed) const;
    std::int64_t edge_speed(std::int32_t p) const;
    void drag_over(const PointerEvent& e);

    ScrollState state_;
    Size view_;
    Size child_;
    bool has_child_ = false;
    Length fade_;
    bool vertical_;
    bool reversed_;
};

}  // namespace tv::toolkit::widgets
