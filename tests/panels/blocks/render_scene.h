#pragma once

// Renders one layer of panel elements the way the program shows them: laid
// out by the App with the real text styles and drawn by the toolkit
// renderer through the program's own text drawer.

#include <cstdint>
#include <functional>
#include <vector>

#include "support/png_image.h"
#include "toolkit/draw/app_frame_render.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/fixtures.h"

namespace tv::panels::render_testing {

class MeasuringHost final : public toolkit::testing::Host {
public:
    explicit MeasuringHost(const toolkit::TextMeasurer& measurer) : measurer_(measurer) {}
    const toolkit::TextMeasurer* text_measurer() const override { return &measurer_; }

private:
    const toolkit::TextMeasurer& measurer_;
};

// The layer `build` makes in a window of `width` x `height` px, after
// `frames` frames of 1/30 s (long enough for every shape to finish
// animating in).
inline test_support::Image render_panel(std::function<std::vector<toolkit::Element>()> build, std::uint32_t width,
                                        std::uint32_t height, bool dark, int frames = 120) {
    toolkit::draw::ToolkitResources resources{1.0f};
    toolkit::draw::AtlasTextDrawer drawer{toolkit::text::default_style_table(1.0f), resources};
    MeasuringHost host{drawer};
    toolkit::App app{host};
    host.theme_inputs.variant = dark ? toolkit::ThemeVariant::Dark : toolkit::ThemeVariant::Light;
    app.set_window_size(toolkit::Size{static_cast<toolkit::Length>(width) * toolkit::kPixel,
                                      static_cast<toolkit::Length>(height) * toolkit::kPixel});
    app.open_layer(toolkit::testing::layer_of(std::move(build)));
    double now = 0.0;
    for (int i = 0; i < frames; ++i) {
        now += 1.0 / 30.0;
        app.update_frame(now);
    }
    return toolkit::draw::testing::render_app_frame(app, resources, width, height);
}

}  // namespace tv::panels::render_testing
