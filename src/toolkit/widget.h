#pragma once

// The widget interface: the single extension point of the toolkit. Every
// element owns one boxed Widget; a widget implements what it needs and takes
// the default for the rest. The operations are listed in interface order
// (slot numbers in the comments), which is the order the panels rely on.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/effects.h"
#include "toolkit/units.h"

namespace tv::toolkit {

class EventContext;
class Painter;
class Theme;
struct Element;

// The application's state, reached by widgets through a downcast.
class GlobalState {
public:
    virtual ~GlobalState() = default;
};

struct TextMetrics {
    Length width = 0;
    Length height = 0;
};

// Measures single-line text for layout; the text drawing code implements it.
// Widgets also draw their text through it, so the toolkit core stays free of
// fonts and atlases.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual TextMetrics measure(std::string_view text, std::uint8_t style) const = 0;
    // Whether `style` names one of the text styles in force.
    virtual bool has_style(std::uint8_t /*style*/) const { return true; }
    // Pushes the glyphs of one line with its top-left corner at `at`
    // (relative to the element being painted).
    virtual void draw(Painter&, Point /*at*/, std::string_view /*text*/, std::uint8_t /*style*/,
                      std::uint32_t /*argb*/) const {}
    // The x (1/256 logical px from the line's start) of each byte offset in
    // `offsets` (increasing) along one unwrapped line of `text`, into `out`:
    // where a caret stands. This default measures every prefix; a measurer
    // that shapes text answers from one shaping, in time linear in the text.
    virtual void caret_positions(std::string_view text, std::uint8_t style, std::span<const std::uint32_t> offsets,
                                 std::vector<Length>& out) const;
    // The side of the square icons of icon set `set` (0 small, 1 large,
    // 2 double); 0 when the drawer has no such set.
    virtual Length icon_size(std::uint8_t /*set*/) const { return 0; }
    // Pushes the named icon of `set` with its top-left corner at `at`; a
    // name without a glyph draws the set's fallback glyph.
    virtual void draw_icon(Painter&, Point /*at*/, std::string_view /*name*/, std::uint8_t /*set*/,
                           std::uint32_t /*argb*/) const {}
};

struct UpdateContext {
    GlobalState* state = nullptr;
    const Theme* theme = nullptr;
    const TextMeasurer* measurer = nullptr;
    // The window's size; zero where a view is built with no window (a view
    // then lays itself out as for a roomy one).
    Size window{};
};

struct LayoutContext {
    const Theme* theme = nullptr;
    const TextMeasurer* measurer = nullptr;
};

struct TickSchedule {
    enum class Kind : std::uint8_t { Never, EveryFrame, Interval };
    Kind kind = Kind::Never;
    double interval = 0.0;  // seconds
};

// What a widget tells its element about itself (slot 1). Stored into the
// element at every tree update.
struct ElementSettings {
    TickSchedule tick;
    Point overflow_margin;  // how far painting may reach past the box
    bool modal = false;
    bool draws = false;
    bool paints_children = true;
    bool feedback = true;  // may be painted with the focus or press highlight
    bool notify = false;
    bool focusable = false;
    bool auto_focus = false;
    bool after_animation = false;  // asks for after_animation() when shapes rest
    // The element's transition, in seconds: the shapes painted inside it fade
    // in, fade out and glide to changed values over this time, also when its
    // layer shows changes at once. None: the layer's own times apply.
    std::optional<float> transition;
    // 0 no pointer target, 1 target passed over when the innermost target is
    // disabled, 2 target.
    std::uint8_t interaction = 0;
};

enum class PointerPhase : std::uint8_t { Down = 0, MovePressed = 1, Hover = 2, Up = 3 };
enum class PointerDevice : std::uint8_t { Mouse = 0, Pen = 1, Touch = 2 };

struct PointerEvent {
    float x = 0;  // logical px; relative to the receiving element when delivered
    float y = 0;
    std::uint8_t id = 0;  // mouse button, pen tool or finger index
    PointerPhase phase = PointerPhase::Down;
    PointerDevice device = PointerDevice::Mouse;
    bool cancel = false;  // the pointer was captured by an enclosing element
    double time = 0;      // when it happened, seconds of the steady clock; 0: not known
};

// What a widget did with a pointer event; the walk offers the event to the
// enclosing elements unless the answer stops it.
enum class PointerResponse : std::uint8_t {
    Ignored = 0,             // go on outward
    HandledContinue = 1,     // handled, go on outward
    HandledStop = 2,         // handled, stop
    HandledContinueAlt = 3,  // the same as HandledContinue
    Capture = 4              // later moves and the release go to this element alone; stop
};

enum class GestureKind : std::uint8_t {
    Click = 0,
    TapClick = 1,
    DoubleTapDown = 2,
    DoubleTapClick = 3,
    LongPress = 4,
    StillHold = 5,
    MultiTouchTap = 6,
};

struct GestureEvent {
    GestureKind kind = GestureKind::Click;
    std::uint64_t payload = 0;
    std::uint64_t slot = 0;
    std::uint64_t pressed = 0;  // pointers with a press in progress
    float x = 0;
    float y = 0;
    friend bool operator==(const GestureEvent&, const GestureEvent&) = default;
};

struct WheelEvent {
    float dx = 0;
    float dy = 0;
    float x = 0;  // relative to the receiving element when delivered
    float y = 0;
};

struct KeyEvent {
    // Walk: offered to every element; Focus: the focused element's copy of
    // a key event; KeyDown: a press from the key-state events, focused only.
    enum class Delivery : std::uint8_t { Walk, Focus, KeyDown };
    std::uint32_t code = 0;
    bool released = false;
    bool shift = false;
    bool command = false;
    bool alt = false;
    Delivery delivery = Delivery::Walk;
};

struct TextEvent {
    std::string text;
    bool composition = false;
};

struct BroadcastEvent {
    std::uint64_t words[2] = {};
};

struct ClipRequest {
    Point min;  // relative to the element
    Point max;
    Length fade_right = 0;
    Length fade_left = 0;
    Length fade_bottom = 0;
    Length fade_top = 0;
};

// Draw states: 0 normal, 1 and 2 the overlay's hover and press repaint,
// 3 disabled.
enum class DrawState : std::uint8_t { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

class Widget {
public:
    virtual ~Widget() = default;

    /* 0 */ virtual std::unique_ptr<Widget> clone_box() const = 0;
    /* 1 */ virtual std::optional<ElementSettings> element_settings(const UpdateContext&) const { return std::nullopt; }
    /* 2 */ virtual void take_value(const Message&) {}
    /* 3 */ virtual Effects handle_message(Message&) { return {}; }
    /* 4 */ virtual std::optional<std::vector<Element>> view(const UpdateContext&);
    /* 5 */ virtual std::any retained_state() const { return {}; }
    /* 6 */ virtual void restore_state(std::any) {}
    /* 7 */ virtual Length min_extent(const LayoutContext&, int /*axis*/) const { return 0; }
    /* 8 */ virtual Length preferred_extent(const LayoutContext&, int /*axis*/) const { return 0; }
    /* 9 */ virtual void layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute);
    /* 10 */ virtual void place_children(const LayoutContext& ctx, Element& self);
    /* 11 */ virtual void tick(EventContext&, double /*dt*/) {}
    /* 12 */ virtual PointerResponse pointer(EventContext&, const PointerEvent&) { return PointerResponse::Ignored; }
    /* 13 */ virtual bool hit_filter(float /*x*/, float /*y*/, const Element&) const { return false; }
    /* 14 */ virtual bool tap(EventContext&, const GestureEvent&) { return false; }
    /* 15 */ virtual bool wheel(EventContext&, const WheelEvent&) { return false; }
    // Slot 16 carries the shell's broadcast events.
    /* 16 */ virtual bool broadcast(EventContext&, const BroadcastEvent&) { return false; }
    /* 17 */ virtual bool key(EventContext&, const KeyEvent&) { return false; }
    /* 18 */ virtual bool text_input(EventContext&, TextEvent&) { return false; }
    // Slot 19: hover moves, with the position relative to the element.
    /* 19 */ virtual void positional(EventContext&, const PointerEvent&) {}
    /* 20 */ virtual void focus_gained(EventContext&) {}
    /* 21 */ virtual void focus_lost(EventContext&) {}
    /* 22 */ virtual std::uint8_t cursor() const { return 0; }
    /* 23 */ virtual void notify(EventContext&, Element&) {}
    /* 24 */ virtual void draw(Painter&, DrawState) {}
    /* 25 */ virtual void draw_over(Painter&, DrawState) {}
    /* 26 */ virtual void draw_late(Painter&, DrawState) {}
    /* 27 */ virtual std::optional<ClipRequest> clip_rect(const Painter&) const { return std::nullopt; }
    // Called once the layer's shapes have come to rest.
    virtual void after_animation(EventContext&) {}
};

// A zero-sized widget with every default: a spacer between container
// children, or a filler when its element expands.
class EmptyWidget final : public Widget {
public:
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<EmptyWidget>(); }
};

}  // namespace tv::toolkit
