#pragma once

// Drives widgets headless through the toolkit's App: a fixed-advance text
// measurer, a fake clipboard and text input, and synthetic pointer, key and
// text events.

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/fixtures.h"
#include "toolkit/widgets/text_edit.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets::testing {

using toolkit::testing::px;

// Every character is 8 px wide; lines are 16 px high; styles 0 to 3 exist.
// Drawing pushes one glyph shape per text and remembers what was drawn.
class FakeMeasurer final : public TextMeasurer {
public:
    struct Drawn {
        std::string text;
        Point at;  // relative to the element
        Color color = 0;
    };
    static constexpr Length kAdvance = 8 * kPixel;
    static constexpr Length kLine = 16 * kPixel;

    TextMetrics measure(std::string_view text, std::uint8_t) const override {
        return {static_cast<Length>(char_count(text)) * kAdvance, kLine};
    }
    bool has_style(std::uint8_t style) const override { return style < 4; }
    void draw(Painter& p, Point at, std::string_view text, std::uint8_t, Color color) const override {
        drawn.push_back({std::string(text), at, color});
        Shape glyph;
        glyph.color_primary = to_shape_rgba(color);
        glyph.style_geom_extra_and_type = static_cast<std::uint32_t>(ShapeType::Glyph) << 24;
        p.push_shape(glyph);
    }
    mutable std::vector<Drawn> drawn;
};

class FakeTextServices final : public TextServices {
public:
    void start_text_input(const Rect& area) override { calls.push_back(fmt::format("start {}", area.w / kPixel)); }
    void stop_text_input() override { calls.push_back("stop"); }
    std::optional<std::string> clipboard_text() override { return clipboard; }
    void set_clipboard_text(std::string_view text) override { clipboard = std::string(text); }

    std::optional<std::string> clipboard;
    std::vector<std::string> calls;
};

class WidgetHost final : public toolkit::testing::Host {
public:
    FakeMeasurer measurer;
    FakeTextServices services;
    const TextMeasurer* text_measurer() const override { return &measurer; }
    TextServices* text_services() override { return &services; }
};

// A message carrying the text a callback made of a value.
inline MessagePtr text_message(std::string text) {
    return std::make_unique<toolkit::testing::TextMessage>(std::move(text));
}

// A value callback whose message reads "<name>:<value>".
inline ValueCallback reporting(std::string name) {
    return std::make_shared<const std::function<MessagePtr(const ValueRecord&)>>(
        [name](const ValueRecord& r) { return text_message(fmt::format("{}:{}", name, r.value)); });
}

// One layer whose root holds what `build` returns, in a window of
// 800 x 600; the clock advances 1/60 s per frame.
struct Harness {
    WidgetHost host;
    App app{host};
    double now = 0.0;

    explicit Harness(std::function<std::vector<Element>()> build, bool dark = true) {
        host.theme_inputs.variant = dark ? ThemeVariant::Dark : ThemeVariant::Light;
        app.set_window_size(Size{px(800), px(600)});
        app.open_layer(toolkit::testing::layer_of(std::move(build)));
        frame();
    }

    void frame() {
        now += 1.0 / 60.0;
        app.update_frame(now);
    }
    void pointer(PointerPhase phase, float x, float y, PointerDevice device = PointerDevice::Mouse) {
        now += 0.01;
        app.handle_input(PointerInput{x, y, 0, phase, device}, now);
    }
    // A press, moves to each x in turn, and a release at the last one.
    void drag(float x0, float y, std::initializer_list<float> xs, PointerDevice device = PointerDevice::Mouse) {
        pointer(PointerPhase::Down, x0, y, device);
        float last = x0;
        for (float x : xs) {
            pointer(PointerPhase::MovePressed, x, y, device);
            last = x;
        }
        pointer(PointerPhase::Up, last, y, device);
    }
    void click(float x, float y) {
        pointer(PointerPhase::Down, x, y);
        pointer(PointerPhase::Up, x, y);
    }
    void key(std::uint32_t code, bool shift = false, bool command = false, bool released = false) {
        app.handle_input(KeyInput{code, released, shift, command, false}, now);
    }
    void text(std::string t, bool composition = false) { app.handle_input(TextInput{std::move(t), composition}, now); }

    Layer& layer(std::size_t i = 0) { return *app.layers()[i]; }
    // The element at `path` under the layer's root.
    Element& element(std::initializer_list<std::uint16_t> path, std::size_t layer_index = 0) {
        Element* e = &*layer(layer_index).root;
        for (std::uint16_t i : path) e = &e->children.at(i);
        return *e;
    }
    template <class W>
    W& widget(std::initializer_list<std::uint16_t> path, std::size_t layer_index = 0) {
        return dynamic_cast<W&>(*element(path, layer_index).widget);
    }
    // Texts of the application messages handled so far.
    const std::vector<std::string>& messages() const { return host.handled; }
};

}  // namespace tv::toolkit::widgets::testing
