#pragma once

// The program's own text drawer and the atlases it fills, for panel
// rendering tests: a panel device measures with `drawer`, and `frame`
// draws the device's layers offscreen with the same atlases, so that the
// pictures show the glyphs the running program would.

#include <cstdint>

#include "support/png_image.h"
#include "toolkit/app.h"
#include "toolkit/draw/app_frame_render.h"
#include "toolkit/draw/atlas_text_drawer.h"

namespace tv::panels::testing {

struct ProgramText {
    // Glyphs rasterised and measured at `display_scale` device pixels per
    // logical pixel, as the program does on such a screen.
    explicit ProgramText(float display_scale = 1.0f)
        : resources(display_scale), drawer(toolkit::text::default_style_table(display_scale), resources) {}

    toolkit::draw::ToolkitResources resources;
    toolkit::draw::AtlasTextDrawer drawer;

    test_support::Image frame(toolkit::App& app, std::uint32_t width, std::uint32_t height) {
        return toolkit::draw::testing::render_app_frame(app, resources, width, height);
    }
};

}  // namespace tv::panels::testing
