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
    toolkit::draw::ToolkitResources resources{1.0f};
    toolkit::draw::AtlasTextDrawer drawer{toolkit::text::default_style_table(1.0f), resources};

    test_support::Image frame(toolkit::App& app, std::uint32_t width, std::uint32_t height) {
        return toolkit::draw::testing::render_app_frame(app, resources, width, height);
    }
};

}  // namespace tv::panels::testing
