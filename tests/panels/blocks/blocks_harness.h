#pragma once

// Drives panel building blocks headless: an App whose host records the
// property changes it handles, with the toolkit tests' fixed-advance text
// measurer (8 px a character, 16 px a line).

#include <any>
#include <cstdint>
#include <functional>
#include <vector>

#include "appstate/messages.h"
#include "toolkit/painter.h"
#include "toolkit/widgets/harness.h"

namespace tv::panels::blocks_testing {

using toolkit::kPixel;

struct RecordedChange {
    std::uint64_t id = 0;
    std::any value;
    std::uint8_t phase = 0;
};

class ChangeHost final : public toolkit::testing::Host {
public:
    toolkit::widgets::testing::FakeMeasurer measurer;
    std::vector<RecordedChange> changes;

    const toolkit::TextMeasurer* text_measurer() const override { return &measurer; }
    bool handle_message(toolkit::MessagePtr message) override {
        if (const auto* change = dynamic_cast<const appstate::PropertyChange*>(message.get())) {
            changes.push_back({change->id, change->value, change->phase});
        }
        return Host::handle_message(std::move(message));
    }
};

// One layer holding what `build` returns, in an 800 x 600 window.
struct BlocksHarness {
    ChangeHost host;
    toolkit::App app{host};
    double now = 0.0;

    explicit BlocksHarness(std::function<std::vector<toolkit::Element>()> build) {
        app.set_window_size(toolkit::Size{toolkit::testing::px(800), toolkit::testing::px(600)});
        app.open_layer(toolkit::testing::layer_of(std::move(build)));
        frame();
    }
    void frame() {
        now += 1.0 / 60.0;
        app.update_frame(now);
    }
    // A press and release at the centre of `e`.
    void click(const toolkit::Element& e) {
        const float x = static_cast<float>(e.position.x + e.size.w / 2) / kPixel;
        const float y = static_cast<float>(e.position.y + e.size.h / 2) / kPixel;
        for (const auto phase : {toolkit::PointerPhase::Down, toolkit::PointerPhase::Up}) {
            now += 0.01;
            app.handle_input(toolkit::PointerInput{x, y, 0, phase, toolkit::PointerDevice::Mouse}, now);
        }
        frame();
    }
    // The element at `path` under the layer's root.
    toolkit::Element& element(std::initializer_list<std::uint16_t> path) {
        toolkit::Element* e = &*app.layers()[0]->root;
        for (std::uint16_t i : path) e = &e->children.at(i);
        return *e;
    }
};

// The shapes `widget` draws in an element of `size` at (10, 20) px.
inline std::vector<toolkit::Shape> painted(toolkit::Widget& widget, const toolkit::Theme& theme, toolkit::Size size,
                                           toolkit::DrawState state = toolkit::DrawState::Normal, float scale = 1.0f) {
    toolkit::Element e(widget.clone_box());
    e.position = {toolkit::testing::px(10), toolkit::testing::px(20)};
    e.size = size;
    toolkit::Painter p;
    p.begin(&theme, scale, std::nullopt);
    p.enter_element(e);
    e.widget->draw(p, state);
    return p.output().shapes;
}

}  // namespace tv::panels::blocks_testing
