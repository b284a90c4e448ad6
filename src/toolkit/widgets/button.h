#pragma once

// Buttons and the small value widgets: the behaviour behind every button
// (press, release and click effects, taps, a keyboard shortcut), the on/off
// switch and toggle, and the progress bar. Widgets never act themselves:
// they hand out copies of the Effects they were built with.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/element.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

struct Shortcut {
    std::uint32_t code = 0;
    bool shift = false;
    bool command = false;
    bool alt = false;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Highlight kinds beyond the content roles: 6 and 7 paint the surface in
// every state, 8 paints nothing while hovered or pressed.
inline constexpr std::uint8_t kHighlightSurface = 6;
inline constexpr std::uint8_t kHighlightNone = 8;

class ButtonBehavior final : public Widget {
public:
    ButtonBehavior() = default;
    ButtonBehavior(const ButtonBehavior& other);
    ButtonBehavior& operator=(const ButtonBehavior&) = delete;

    std::optional<Effects> on_press;
    std::optional<Effects> on_release;
    // Where set, made at the press or release instead of handing out
    // on_press or on_release, from when the pointer went down or up (seconds
    // of the steady clock; 0 when the platform does not know): a busy frame
    // reads a quick click's release late, and only its own time tells it
    // from a hold.
    std::function<Effects(double input_time)> timed_press;
    std::function<Effects(double input_time)> timed_release;
    std::optional<Effects> on_click;
    std::optional<Shortcut> shortcut;
    std::optional<Effects> on_tap;
    std::optional<Effects> on_double_tap;
    LengthPair padding{0, 256};
    SurfaceRole surface{3, 0, {}};
    ContentRole highlight{1, 0, 0};

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ButtonBehavior>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return interactive_settings();
    }
    void layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) override;
    void place_children(const LayoutContext& ctx, Element& self) override;
    PointerResponse pointer(EventContext& ctx, const PointerEvent& e) override;
    bool tap(EventContext& ctx, const GestureEvent& g) override;
    bool key(EventContext& ctx, const KeyEvent& k) override;
    std::uint8_t cursor() const override { return 1; }
    void draw(Painter& p, DrawState state) override;
};

// A button around `child` whose click hands out `click`.
Element button(Element child, Effects click);
Element text_button(std::string_view text, Effects click);

struct Button {
    // A button showing only the glyph of icon `icon` (an index into the
    // icon table; past its end the button shows nothing). When toggled it
    // is marked with `color`: a half-bright translucent fill and a 2 px
    // border in the colour.
    static Element icon_only(std::size_t icon, bool toggled, Color color, Effects click);
    // The UTF-8 text of icon `icon`'s glyph; empty past the table's end.
    static std::string icon_text(std::size_t icon);
};

// The on/off switch (a pill with a knob) and the labelled toggle. A release
// flips the value and emits the third callback's message.
class Switch : public Widget {
public:
    Switch(ValueSettings settings, bool on) : settings_(std::move(settings)), on_(on) {}

    bool is_on() const { return on_; }

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Switch>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return interactive_settings();
    }
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    // Containers size their children along their axis by the preferred
    // extent: without it a switch in a column would be flat.
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    PointerResponse pointer(EventContext& ctx, const PointerEvent& e) override;
    void draw(Painter& p, DrawState state) override;

protected:
    ValueSettings settings_;
    bool on_;
};

class Toggle final : public Switch {
public:
    Toggle(ValueSettings settings, bool on, SurfaceRole surface, SurfaceRole on_surface, LengthPair padding)
        : Switch(std::move(settings), on), surface_(surface), on_surface_(on_surface), padding_(padding) {}

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Toggle>(*this); }
    // One line of text plus the inset above and below; the row gives the
    // width.
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    void draw(Painter& p, DrawState state) override;

private:
    SurfaceRole surface_;
    SurfaceRole on_surface_;
    LengthPair padding_;
};

class ProgressBar final : public Widget {
public:
    // A fraction outside 0..1 (or NaN) is clamped (NaN shows empty).
    ProgressBar(SurfaceRole track, SurfaceRole fill, float fraction);

    float fraction() const { return fraction_; }
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ProgressBar>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override { return drawing_settings(); }
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    void draw(Painter& p, DrawState state) override;

private:
    SurfaceRole track_;
    SurfaceRole fill_;
    float fraction_;
};

// Sets the flags of the handling element's layer that a visible change
// needs: repaint and redraw.
void set_change_flags(EventContext& ctx);

}  // namespace tv::toolkit::widgets
