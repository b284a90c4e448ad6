#pragma once

// What the toolkit's drawing keeps across frames besides the layers' own
// buffers: the text atlas, the three icon atlases, the colour-chart
// pipelines and the glyph atlas bind group (group 2 of the shape pipeline).

#include <array>
#include <expected>
#include <string>

#include "toolkit/draw/color_charts.h"
#include "toolkit/draw/gpu_frame.h"
#include "toolkit/draw/icon_atlas.h"
#include "toolkit/draw/text_atlas.h"

namespace tv::toolkit::draw {

// Atlas indices of glyph shapes.
enum : std::uint8_t { kTextAtlasIndex = 0, kSmallIcons = 1, kLargeIcons = 2, kDoubleIcons = 3 };

struct ToolkitResources {
    explicit ToolkitResources(float display_scale = 1.0f);

    float display_scale = 1.0f;
    TextAtlas text_atlas;
    // Small (16 px cells), large (24 px) and double (32 px) at display scale 1.
    std::array<IconAtlas, 3> icons;
    ColorChartPipelines charts;
    gpu::BindGroup chart_viewport_bind_group;
    gpu::BindGroupLayout glyph_layout;
    gpu::BindGroup glyph_bind_group;

    IconAtlas& icon_atlas(std::uint8_t atlas_index) { return icons[atlas_index - 1]; }

    // Creates what is missing and uploads what changed, in this order:
    // chart pipelines, glyph atlas layout, text atlas, icon atlases, glyph
    // bind group. An error (an atlas beyond the device's limits) leaves the
    // glyph bind group as it was; text is then not drawn.
    std::expected<void, std::string> prepare(const GpuFrame& frame);
    void release();
};

}  // namespace tv::toolkit::draw
