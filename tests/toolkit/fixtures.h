/*
 * Supplies the widgets, messages and application host with which the toolkit tests run without a
 * window. A test passes a function returning elements to layer_of, which wraps it in a Root
 * widget, and the elements are usually Probes whose answers the test sets beforehand. What reaches
 * a Probe is written as text lines to a Journal, while Host records what the application reports
 * back. Because copies of a Probe share its Journal, a test can read the lines through the pointer
 * it kept, whichever copy received the call.
 */
#pragma once

// Test widgets and a host for driving the toolkit headless.

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/painter.h"
#include "toolkit/widget.h"

namespace tv::toolkit::testing {

// Whole pixels in layout units.
constexpr Length px(int v) { return v * kPixel; }

// Records what reached a widget, shared by its copies.
struct Journal {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
};

// A widget whose extents, settings, drawing and answers are set per test.
class Probe : public Widget {
public:
    std::string name;
    // May be null, in which case the probe logs nothing.
    std::shared_ptr<Journal> journal;
    Size preferred;
    Size minimum;
    ElementSettings settings{.draws = true, .interaction = 2};
    PointerResponse on_pointer = PointerResponse::Ignored;
    bool consume_taps = false;
    bool consume_keys = false;
    std::optional<ClipRequest> clip;
    bool draw_rect = true;
    Color fill = opaque_grey(100);
    // Builds the children when the view is evaluated.
    std::function<std::vector<Element>()> children;
    std::function<Effects(Message&)> on_message;
    int retained = 0;  // state carried over rebuilds

    // The copy constructor carries over every setting and the current retained value, but only the
    // pointer to the journal, so the copies write to one log.
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Probe>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override { return settings; }
    std::optional<std::vector<Element>> view(const UpdateContext&) override {
        // Returning no value differs from returning an empty list: a probe given its children
        // through with_child still has them after an update.
        if (!children) return std::nullopt;
        return children();
    }
    std::any retained_state() const override { return retained; }
    // The state must hold exactly an int, as retained_state stores it; std::any_cast throws
    // std::bad_any_cast for another type.
    void restore_state(std::any state) override { retained = std::any_cast<int>(state); }
    Effects handle_message(Message& m) override {
        // Logged before the callback runs, so the line is there even if on_message does something
        // that logs in turn.
        log("message");
        return on_message ? on_message(m) : Effects{};
    }
    Length min_extent(const LayoutContext&, int axis) const override { return axis == 0 ? minimum.w : minimum.h; }
    Length preferred_extent(const LayoutContext&, int axis) const override {
        return axis == 0 ? preferred.w : preferred.h;
    }
    PointerResponse pointer(EventContext&, const PointerEvent& e) override {
        log(std::string(e.cancel ? "cancel " : "pointer ") + std::to_string(static_cast<int>(e.phase)));
        // A cancel is answered with Ignored whatever on_pointer says, so a test's chosen answer
        // applies to real pointer events only.
        return e.cancel ? PointerResponse::Ignored : on_pointer;
    }
    bool tap(EventContext&, const GestureEvent& g) override {
        // The tests compare these lines as whole strings, for example "pad: tap 1 n0 at 105,100",
        // so a change of format breaks them. Positions are rounded to whole numbers: 99.6 is
        // logged as 100.
        log("tap " + std::to_string(static_cast<int>(g.kind)) + " n" + std::to_string(g.payload) + " at " +
            std::to_string(static_cast<int>(std::lround(g.x))) + "," +
            std::to_string(static_cast<int>(std::lround(g.y))));
        return consume_taps;
    }
    bool key(EventContext&, const KeyEvent& k) override {
        // Code 9 delivered by a walk gives "key 9 walk"; any other delivery gives "key 9 focus".
        log("key " + std::to_string(k.code) + (k.delivery == KeyEvent::Delivery::Walk ? " walk" : " focus"));
        return consume_keys;
    }
    void focus_gained(EventContext&) override { log("focus gained"); }
    void focus_lost(EventContext&) override { log("focus lost"); }
    void tick(EventContext&, double) override { log("tick"); }
    void draw(Painter& p, DrawState state) override {
        if (draw_rect) {
            const Rect r = p.element_rect();
            // The overlay's highlight states draw in their own greys.
            const Color by_state[] = {fill, opaque_grey(150), opaque_grey(200), opaque_grey(1)};
            // The state's number picks the grey, so DrawState values must stay within 0 to 3 and
            // keep their order. The rectangle starts at 0,0 and takes only its size from
            // element_rect.
            p.push_rect({0, 0, r.w, r.h}, SurfaceStyle{.fill = by_state[static_cast<int>(state)]});
        }
    }
    std::optional<ClipRequest> clip_rect(const Painter&) const override { return clip; }

private:
    void log(const std::string& what) {
        if (journal) journal->add(name + ": " + what);
    }
};

// A null journal gives a silent probe, and leaving out preferred gives a default Size. Everything
// else is set afterwards through probe_of.
inline Element probe(std::string name, std::shared_ptr<Journal> journal, Size preferred = {}) {
    auto w = std::make_unique<Probe>();
    w->name = std::move(name);
    w->journal = std::move(journal);
    w->preferred = preferred;
    return Element(std::move(w));
}

// The cast is unchecked, so the element must hold a Probe; a container or Root element must not be
// passed.
inline Probe& probe_of(Element& e) { return static_cast<Probe&>(*e.widget); }

// A root widget whose children come from a function over the test's state.
class Root : public Widget {
public:
    std::function<std::vector<Element>()> build;
    ElementSettings settings;
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Root>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override { return settings; }
    std::optional<std::vector<Element>> view(const UpdateContext&) override {
        // A Root without a build function returns no value, just as a Probe without children does.
        if (!build) return std::nullopt;
        return build();
    }
};

struct TextMessage : Message {
    explicit TextMessage(std::string t) : text(std::move(t)) {}
    std::string text;
    std::unique_ptr<Message> clone() const override { return std::make_unique<TextMessage>(text); }
};

class Host : public AppHost {
public:
    GlobalState state;
    ThemeRecords themes;
    ThemeInputs theme_inputs{.variant = ThemeVariant::Dark};
    std::vector<std::string> handled;
    std::vector<std::string> bindings;
    std::vector<PlatformEvent> binding_events;  // the same events, whole
    bool rebuild_on_message = false;
    int redraws = 0;
    std::vector<std::uint8_t> cursors;

    GlobalState& global_state() override { return state; }
    bool handle_message(MessagePtr message) override {
        // The host owns the message and destroys it on return. Messages of other types leave no
        // trace in handled, yet get the same rebuild answer.
        if (auto* t = dynamic_cast<TextMessage*>(message.get())) handled.push_back(t->text);
        return rebuild_on_message;
    }
    void dispatch_bindings(const PlatformEvent& event, std::vector<MessagePtr>&) override {
        // Stores the event's variant index as text, which is why a test sees "2" for a key event.
        // No messages are added to the output list.
        bindings.push_back(std::to_string(event.index()));
        binding_events.push_back(event);
    }
    // Reads theme_inputs anew on each call, so a test switches the theme by changing that field
    // between frames.
    std::shared_ptr<Theme> refresh_theme() override { return themed_accent_style(themes, theme_inputs); }
    void set_cursor(std::uint8_t kind) override { cursors.push_back(kind); }
    void request_redraw() override { ++redraws; }
};

inline LayerDesc layer_of(std::function<std::vector<Element>()> build, std::string name = "test") {
    LayerDesc desc;
    desc.name = std::move(name);
    auto root = std::make_unique<Root>();
    // The function is kept in the root widget and called for each rebuild, so whatever it captures
    // must outlive the layer.
    root->build = std::move(build);
    desc.root = std::move(root);
    return desc;
}

}  // namespace tv::toolkit::testing
